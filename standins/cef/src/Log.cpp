/*
 * Keeps one process-wide log state (file handle, path and minimum severity) in a function-local
 * static, and appends formatted lines to it. Open sets the severity and opens the file for
 * appending, creating it when missing. Write drops lines below the severity and stamps each line
 * with process id, thread id, local time and severity name. It sends warnings and worse to the
 * debugger and writes to the file under the mutex. If Open failed, or after Close, lines still
 * reach the debugger but not the file.
 */
#include "Log.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include <wil/resource.h>

namespace cef_standin::log {

namespace {

struct LogState {
  std::mutex mMutex;
  std::filesystem::path mFile;
  wil::unique_hfile mHandle;
  cef_log_severity_t mSeverity {LOGSEVERITY_INFO};
};

LogState& State() {
  static LogState state;
  return state;
}

// Any severity not listed, FATAL included, prints as FATAL.
const char* SeverityName(cef_log_severity_t severity) {
  switch (severity) {
    case LOGSEVERITY_VERBOSE:
      return "VERBOSE";
    case LOGSEVERITY_INFO:
      return "INFO";
    case LOGSEVERITY_WARNING:
      return "WARNING";
    case LOGSEVERITY_ERROR:
      return "ERROR";
    default:
      return "FATAL";
  }
}

}// namespace

void Open(const std::filesystem::path& file, cef_log_severity_t severity) {
  auto& state = State();
  std::lock_guard lock(state.mMutex);
  // LOGSEVERITY_DEFAULT is treated as Info.
  state.mSeverity = severity == LOGSEVERITY_DEFAULT ? LOGSEVERITY_INFO : severity;
  state.mFile = file;
  // Appending whole lines lets the browser and render processes share it.
  state.mHandle.reset(CreateFileW(
    file.c_str(),
    FILE_APPEND_DATA,
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
    nullptr,
    OPEN_ALWAYS,
    FILE_ATTRIBUTE_NORMAL,
    nullptr));
}

void Close() {
  auto& state = State();
  std::lock_guard lock(state.mMutex);
  state.mHandle.reset();
}

const std::filesystem::path& File() {
  return State().mFile;
}

cef_log_severity_t Severity() {
  return State().mSeverity;
}

void Write(cef_log_severity_t severity, std::string_view message) {
  auto& state = State();
  if (severity < state.mSeverity) {
    return;
  }
  SYSTEMTIME time {};
  GetLocalTime(&time);
  // The time is month and day, then a slash, then hour, minute and second, with two digits each,
  // then three digits of milliseconds; 9 seconds and 7 ms print as "09.007".
  const std::string line = fmt::format(
    "[{}:{}:{:02}{:02}/{:02}{:02}{:02}.{:03}:{}:cef_standin] {}\n",
    GetCurrentProcessId(),
    GetCurrentThreadId(),
    time.wMonth,
    time.wDay,
    time.wHour,
    time.wMinute,
    time.wSecond,
    time.wMilliseconds,
    SeverityName(severity),
    message);
  // Debugger output happens before the mutex is taken.
  if (severity >= LOGSEVERITY_WARNING) {
    OutputDebugStringA(line.c_str());
  }
  // The lock covers only the write, so lines from threads of this process never interleave within
  // the file.
  std::lock_guard lock(state.mMutex);
  if (state.mHandle) {
    DWORD written = 0;
    WriteFile(
      state.mHandle.get(),
      line.data(),
      static_cast<DWORD>(line.size()),
      &written,
      nullptr);
  }
}

void Fatal(std::string_view message) {
  Write(LOGSEVERITY_FATAL, message);
  // When TerminateProcess returns instead of ending the process, std::abort ends it.
  TerminateProcess(GetCurrentProcess(), EXCEPTION_BREAKPOINT);
  std::abort();
}

}// namespace cef_standin::log
