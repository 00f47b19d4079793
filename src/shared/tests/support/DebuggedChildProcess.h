#pragma once

// Runs a registered test child (see ChildProcess.h) under this process as
// its debugger and collects what it writes to the debugger output, which is
// otherwise lost under test runners.

#include <windows.h>

#include <string>
#include <vector>

struct DebuggedChildResult {
  // STILL_ACTIVE when the child had to be killed after the time-out.
  DWORD mExitCode {STILL_ACTIVE};
  // Each OutputDebugString call's text as the debugger receives it: in the
  // system's ANSI code page, without the terminating zero.
  std::vector<std::string> mDebugStrings;
};

DebuggedChildResult RunDebuggedChild(
  const char* name,
  const std::vector<std::wstring>& args = {},
  DWORD timeoutMilliseconds = 60'000);

// A wide text as the debugger receives it from OutputDebugStringW.
std::string AsDebuggerText(const std::wstring& text);
