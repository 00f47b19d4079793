#pragma once

// Logging for both deliverables: every message goes to ETW (when a session
// listens), the debugger and, at or above the registry's minimum level, the
// log file.

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

enum class LogLevel : int32_t {
  Verbose = 0,
  Info = 1,
  Warning = 2,
  Error = 3,
};

void dprint(LogLevel level, std::string_view message);
void dprint(LogLevel level, std::wstring_view message);

// Reads the minimum level from HKCU\Software\Quorvath\Corvane VR (default
// when the value is absent; throws a Windows-result error otherwise), then
// opens the log file.
void OpenLogFileFromRegistry(
  std::wstring_view valueName,
  LogLevel defaultLevel,
  const std::filesystem::path& path);
// Truncates and opens the log file, shared for reading only; a failure is
// logged as a warning and logging goes on without a file.
void OpenLogFile(LogLevel minimumLevel, const std::filesystem::path& path);
void CloseLogFile();
// Breaks into an attached debugger when mode is 2.
void DebugBreakHook(int mode);

template <class... Args>
void DPrintVerbose(fmt::format_string<Args...> format, Args&&... args) {
  dprint(LogLevel::Verbose, fmt::format(format, std::forward<Args>(args)...));
  DebugBreakHook(0);
}

template <class... Args>
void DPrintInfo(fmt::format_string<Args...> format, Args&&... args) {
  dprint(
    LogLevel::Info,
    fmt::format("\u2139\uFE0F {}", fmt::format(format, std::forward<Args>(args)...)));
  DebugBreakHook(0);
}

template <class... Args>
void DPrintInfo(fmt::wformat_string<Args...> format, Args&&... args) {
  dprint(
    LogLevel::Info,
    fmt::format(L"\u2139\uFE0F {}", fmt::format(format, std::forward<Args>(args)...)));
  DebugBreakHook(0);
}

template <class... Args>
void DPrintWarning(fmt::format_string<Args...> format, Args&&... args) {
  dprint(
    LogLevel::Warning,
    fmt::format(
      "\u26A0\uFE0F WARNING: {}", fmt::format(format, std::forward<Args>(args)...)));
  DebugBreakHook(0);
}

template <class... Args>
void DPrintWarning(fmt::wformat_string<Args...> format, Args&&... args) {
  dprint(
    LogLevel::Warning,
    fmt::format(
      L"\u26A0\uFE0F WARNING: {}", fmt::format(format, std::forward<Args>(args)...)));
  DebugBreakHook(0);
}

template <class... Args>
void DPrintError(fmt::format_string<Args...> format, Args&&... args) {
  dprint(
    LogLevel::Error,
    fmt::format(
      "\u26A0\uFE0F ERROR: {}", fmt::format(format, std::forward<Args>(args)...)));
  DebugBreakHook(0);
}
