/*
 * Starts the image from TestProgramPath with --corvane-test-child= and the name, plus the quoted
 * arguments, as a debuggee of the calling thread. It then pumps the child's debug events on that
 * same thread until the child exits, reading each debug string out of the child's memory in order.
 * A child that outlives the time-out is terminated, and its exit event is still collected.
 */
#include "DebuggedChildProcess.h"

#include <stdexcept>

#include "ChildProcess.h"

namespace {

// Wraps the argument in double quotes and puts a backslash before each embedded quote, so a"b
// becomes "a\"b".
std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring quoted {L'"'};
  for (const auto c: arg) {
    if (c == L'"') {
      quoted += L'\\';
    }
    quoted += c;
  }
  quoted += L'"';
  return quoted;
}

// Keeps only the bytes that ReadProcessMemory actually read, possibly none. Wide text is converted
// as AsDebuggerText does, then cut at the first zero: L"hi" with its zero is 3 characters, which
// is 6 bytes, converts to 3 bytes and ends as 2.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const size_t characterSize = info.fUnicode ? sizeof(wchar_t) : 1;
  std::string bytes(info.nDebugStringLength * characterSize, '\0');
  SIZE_T read {};
  ReadProcessMemory(
    process, info.lpDebugStringData, bytes.data(), bytes.size(), &read);
  bytes.resize(read);
  if (info.fUnicode) {
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    bytes = AsDebuggerText(text);
  }
  // Up to the terminating zero.
  bytes.resize(strnlen(bytes.data(), bytes.size()));
  return bytes;
}

}// namespace

DebuggedChildResult RunDebuggedChild(
  const char* name,
  const std::vector<std::wstring>& args,
  DWORD timeoutMilliseconds) {
  const auto image = TestProgramPath();
  std::wstring commandLine = QuoteArgument(image) + L" --corvane-test-child=";
  // The name is widened byte by byte, without any code-page conversion.
  for (const char* c = name; *c; ++c) {
    commandLine += static_cast<wchar_t>(*c);
  }
  for (const auto& arg: args) {
    commandLine += L' ';
    commandLine += QuoteArgument(arg);
  }
  STARTUPINFOW startup {.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process {};
  if (!CreateProcessW(
        image.c_str(),
        commandLine.data(),
        nullptr,
        nullptr,
        FALSE,
        DEBUG_ONLY_THIS_PROCESS,
        nullptr,
        nullptr,
        &startup,
        &process)) {
    throw std::runtime_error("CreateProcessW failed");
  }
  // Only the process handle is needed from here on.
  CloseHandle(process.hThread);

  DebuggedChildResult result;
  const auto deadline = GetTickCount64() + timeoutMilliseconds;
  for (;;) {
    const auto now = GetTickCount64();
    // Waits until the deadline, then one second at a time. With 60000 ms, the first wait lasts up
    // to 60000 ms and each wait after the kill is 1000 ms.
    const auto wait
      = now < deadline ? static_cast<DWORD>(deadline - now) : 1'000;
    DEBUG_EVENT event {};
    if (!WaitForDebugEvent(&event, wait)) {
      // Too slow: kill it and collect its exit.
      TerminateProcess(process.hProcess, STILL_ACTIVE);
      // Terminating does not end the loop, because the exit still arrives as a debug event that a
      // later wait receives.
      continue;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger has to close the image file handles it is given, or they stay open in this
        // process.
        if (event.u.CreateProcessInfo.hFile) {
          CloseHandle(event.u.CreateProcessInfo.hFile);
        }
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) {
          CloseHandle(event.u.LoadDll.hFile);
        }
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        result.mDebugStrings.push_back(
          ReadDebugString(process.hProcess, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoint is the debugger's to swallow; every other
        // exception goes back to the child's own handlers.
        if (
          event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      default:
        break;
    }
    const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT
      && event.dwProcessId == process.dwProcessId;
    if (exited) {
      result.mExitCode = event.u.ExitProcess.dwExitCode;
    }
    // Every event is continued, the exit included, before the loop ends, because the child stays
    // stopped until then.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (exited) {
      break;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  return result;
}

std::string AsDebuggerText(const std::wstring& text) {
  // An empty text returns early, since WideCharToMultiByte fails on a zero length.
  if (text.empty()) {
    return {};
  }
  const auto length = static_cast<int>(text.size());
  // The first call measures the size in the ANSI code page and the second fills the buffer.
  // Because an explicit length is passed, no terminating zero is added.
  const int size = WideCharToMultiByte(
    CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(
    CP_ACP, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}
