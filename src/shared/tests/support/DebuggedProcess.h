#pragma once

// Runs a program under this process as its debugger and collects what it
// writes to the debugger output, which is otherwise lost under test
// runners. While the debugger holds one of the program's debug events, the
// whole program stands still, as it does under a developer's debugger: a
// test can stop a program at a line it logs.

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DebuggedProcess {
 public:
  // Starts `image` with the whole `commandLine` (the program's name
  // included). With a `holdAt` text, the first debug string that contains
  // it is held, as HoldAt does.
  DebuggedProcess(const std::wstring& image, std::wstring commandLine, std::string holdAt = {});
  // Kills the program if it still runs.
  ~DebuggedProcess();
  DebuggedProcess(const DebuggedProcess&) = delete;
  DebuggedProcess& operator=(const DebuggedProcess&) = delete;

  HANDLE Handle() const {
    return mProcess.hProcess;
  }
  DWORD Id() const {
    return mProcess.dwProcessId;
  }
  // Exit code, or STILL_ACTIVE when it did not end within the time-out.
  DWORD Wait(DWORD milliseconds);
  // Lets a held program go, kills it and waits for its end.
  void Kill();

  // Each OutputDebugString call's text so far, as the debugger receives it:
  // in the system's ANSI code page, without the terminating zero.
  std::vector<std::string> DebugStrings() const;
  bool WaitForDebugString(const std::string& text, DWORD milliseconds);

  // The next debug string that contains `text` is held: its thread stays in
  // OutputDebugString, and every other thread of the program stands still,
  // until Release.
  void HoldAt(std::string text);
  // The id of the thread whose debug string is held, once one is; 0 when
  // none is within the time-out.
  DWORD WaitForHold(DWORD milliseconds);
  // The id of the held thread, or 0.
  DWORD HeldThread() const;
  void Release();

 private:
  void Debug(const std::wstring& image, std::wstring commandLine);
  // On the debugger's thread: keeps the event until the hold is released.
  void Receive(DWORD threadId, std::string text);

  PROCESS_INFORMATION mProcess {};
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  bool mStarted {false};
  DWORD mStartError {};
  std::vector<std::string> mDebugStrings;
  std::string mHoldAt;
  DWORD mHeldThread {};
  std::thread mDebugger;
};

struct DebuggedChildResult {
  // STILL_ACTIVE when the child had to be killed after the time-out.
  DWORD mExitCode {STILL_ACTIVE};
  std::vector<std::string> mDebugStrings;
};

// Runs a registered test child (see ChildProcess.h) to its end under this
// process as its debugger.
DebuggedChildResult RunDebuggedChild(
  const char* name,
  const std::vector<std::wstring>& args = {},
  DWORD timeoutMilliseconds = 60'000);

// A wide text as the debugger receives it from OutputDebugStringW.
std::string AsDebuggerText(const std::wstring& text);
