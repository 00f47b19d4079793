#pragma once

// Logging for both deliverables: every message goes to ETW (when a session
// listens), the debugger and, at or above the registry's minimum level, the
// log file.

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstddef>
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

// What opening a log file does with the lines it already holds.
enum class LogFileOpening : int32_t {
  Truncate = 0,
  // They stay, and the new lines follow them.
  Append = 1,
};

void dprint(LogLevel level, std::string_view message);
void dprint(LogLevel level, std::wstring_view message);

// Reads the minimum level from HKCU\Software\Quorvath\Corvane VR (default
// when the value is absent; throws a Windows-result error otherwise), then
// opens the log file.
void OpenLogFileFromRegistry(
  std::wstring_view valueName,
  LogLevel defaultLevel,
  const std::filesystem::path& path,
  LogFileOpening opening = LogFileOpening::Truncate);
// Opens the log file, shared for reading only, and writes its header lines;
// a failure is logged as a warning and logging goes on without a file.
void OpenLogFile(
  LogLevel minimumLevel,
  const std::filesystem::path& path,
  LogFileOpening opening = LogFileOpening::Truncate);
void CloseLogFile();
// Breaks into an attached debugger when mode is 2.
void DebugBreakHook(int mode);

namespace DPrintDetail {
// The level prefixes: the formatted message follows each of them.
inline constexpr std::string_view InfoPrefix {"\u2139\uFE0F "};
inline constexpr std::wstring_view WideInfoPrefix {L"\u2139\uFE0F "};
inline constexpr std::string_view WarningPrefix {"\u26A0\uFE0F WARNING: "};
inline constexpr std::wstring_view WideWarningPrefix {
  L"\u26A0\uFE0F WARNING: "};
inline constexpr std::string_view ErrorPrefix {"\u26A0\uFE0F ERROR: "};

// ETW drops an event of more than 65,535 bytes whole, its header and the
// extended data a session asks for included; so the "dprint" event carries
// at most 60 KiB of message, leaving 4,095 bytes for the 80-byte header, the
// provider traits and metadata (under 100 bytes), the other fields (under
// 400 bytes even with a long source path) and what a session may add (a
// 192-frame stack, the user's SID, keys: about 1.7 KB). The debugger and
// the log file get the whole message.
inline constexpr size_t MaxEventMessageLength = 61'440 / sizeof(wchar_t);

// Formats prefix and message on the stack (short messages need no heap),
// logs the result and calls DebugBreakHook(0).
void Print(
  LogLevel level,
  std::string_view prefix,
  fmt::string_view format,
  fmt::format_args args);
void Print(
  LogLevel level,
  std::wstring_view prefix,
  fmt::wstring_view format,
  fmt::wformat_args args);
}// namespace DPrintDetail

template <class... Args>
void DPrintVerbose(fmt::format_string<Args...> format, Args&&... args) {
  DPrintDetail::Print(
    LogLevel::Verbose, {}, format, fmt::make_format_args(args...));
}

template <class... Args>
void DPrintInfo(fmt::format_string<Args...> format, Args&&... args) {
  DPrintDetail::Print(
    LogLevel::Info,
    DPrintDetail::InfoPrefix,
    format,
    fmt::make_format_args(args...));
}

template <class... Args>
void DPrintInfo(fmt::wformat_string<Args...> format, Args&&... args) {
  DPrintDetail::Print(
    LogLevel::Info,
    DPrintDetail::WideInfoPrefix,
    format,
    fmt::make_wformat_args(args...));
}

template <class... Args>
void DPrintWarning(fmt::format_string<Args...> format, Args&&... args) {
  DPrintDetail::Print(
    LogLevel::Warning,
    DPrintDetail::WarningPrefix,
    format,
    fmt::make_format_args(args...));
}

template <class... Args>
void DPrintWarning(fmt::wformat_string<Args...> format, Args&&... args) {
  DPrintDetail::Print(
    LogLevel::Warning,
    DPrintDetail::WideWarningPrefix,
    format,
    fmt::make_wformat_args(args...));
}

template <class... Args>
void DPrintError(fmt::format_string<Args...> format, Args&&... args) {
  DPrintDetail::Print(
    LogLevel::Error,
    DPrintDetail::ErrorPrefix,
    format,
    fmt::make_format_args(args...));
}
