#include "dprint.h"

#include <windows.h>

#include <wil/result.h>

#include <iterator>

#include "TextConversion.h"
#include "TraceProvider.h"
#include "Version.h"

namespace {

constexpr wchar_t RegistryKey[] = L"Software\\Quorvath\\Corvane VR";

constexpr std::wstring_view LevelNames[] {
  L"Verbose",
  L"Info",
  L"Warning",
  L"Error",
};

// Set at process start and end only, while no other thread logs.
bool gLogFileOpen {false};
HANDLE gLogFile {INVALID_HANDLE_VALUE};
LogLevel gMinimumLevel {LogLevel::Verbose};

// The lines are formatted on the stack, where short ones need no heap.
// Not in thread_local strings: with MinGW's emulated thread-local storage a
// thread's thread_local objects are freed before their destructors run when
// the thread ends, which corrupts the heap of a process whose threads log.
using LineBuffer = fmt::wmemory_buffer;

std::wstring_view LevelName(LogLevel level) {
  const auto index = static_cast<int32_t>(level);
  if (index < 0 || index >= static_cast<int32_t>(std::size(LevelNames))) {
    return {};
  }
  return LevelNames[index];
}

// "YYYY-MM-DD hh:mm:ss.fffffff": the seven fractional digits are the
// 100-nanosecond ticks that SYSTEMTIME cannot hold.
template <class Text>
void AppendTimestamp(
  Text& out,
  const SYSTEMTIME& time,
  uint64_t fileTimeTicks) {
  fmt::format_to(
    std::back_inserter(out),
    L"{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:07}",
    time.wYear,
    time.wMonth,
    time.wDay,
    time.wHour,
    time.wMinute,
    time.wSecond,
    fileTimeTicks % 10'000'000);
}

uint64_t Ticks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32)
    | time.dwLowDateTime;
}

// Cut to the event's limit, and never between the halves of a surrogate
// pair.
std::wstring_view EventMessage(std::wstring_view text) {
  if (text.size() <= DPrintDetail::MaxEventMessageLength) {
    return text;
  }
  auto length = DPrintDetail::MaxEventMessageLength;
  if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
    --length;
  }
  return text.substr(0, length);
}

void WriteToDebugStream(LogLevel level, std::wstring_view text) {
  const auto levelName = LevelName(level);
  const auto message = EventMessage(text);
  TraceLoggingWrite(
    gTraceProvider,
    "dprint",
    TraceLoggingLevel(WINEVENT_LEVEL_INFO),
    TraceLoggingKeyword(1),
    TraceLoggingString(__FILE__, "File"),
    TraceLoggingInt32(__LINE__, "Line"),
    TraceLoggingString("`anonymous-namespace'::WriteToDebugStream", "Function"),
    TraceLoggingCountedWideString(levelName.data(), levelName.size(), "Level"),
    TraceLoggingCountedWideString(message.data(), message.size(), "Message"));

  LineBuffer line;
  fmt::format_to(std::back_inserter(line), L"[{}] {}\n", levelName, text);
  line.push_back(L'\0');
  OutputDebugStringW(line.data());
}

// Windows keeps the system time in UTC.
void WriteToLogFile(LogLevel level, std::wstring_view text) {
  FILETIME now {};
  GetSystemTimePreciseAsFileTime(&now);
  SYSTEMTIME utc {};
  FileTimeToSystemTime(&now, &utc);

  LineBuffer wide;
  wide.push_back(L'[');
  AppendTimestamp(wide, utc, Ticks(now));
  fmt::format_to(
    std::back_inserter(wide), L"] [{}] {}\n", LevelName(level), text);

  const auto line = ToUtf8({wide.data(), wide.size()});
  DWORD written {};
  WriteFile(
    gLogFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void WriteToLogFileIfEnabled(LogLevel level, std::wstring_view text) {
  if (gLogFileOpen && level >= gMinimumLevel) {
    WriteToLogFile(level, text);
  }
}

void WriteToSinks(LogLevel level, std::wstring_view text) {
  WriteToDebugStream(level, text);
  WriteToLogFileIfEnabled(level, text);
}

// The current local time with the name of the zone in force, from Windows:
// the C++ library here has no time-zone database.
std::wstring LocalTimeWithZone() {
  FILETIME now {};
  GetSystemTimePreciseAsFileTime(&now);
  SYSTEMTIME utc {};
  FileTimeToSystemTime(&now, &utc);
  TIME_ZONE_INFORMATION zone {};
  const auto zoneId = GetTimeZoneInformation(&zone);
  SYSTEMTIME local {};
  if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) {
    local = utc;
  }
  std::wstring text;
  AppendTimestamp(text, local, Ticks(now));
  text += L' ';
  text += zoneId == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName;
  return text;
}

std::wstring LoggingModulePath() {
  HMODULE module {};
  if (!GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
          | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&WriteToLogFile),
        &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const auto length = GetModuleFileNameW(
      module, path.data(), static_cast<DWORD>(path.size()));
    if (length == path.size() && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      path.resize(path.size() * 2);
      continue;
    }
    path.resize(length);
    return path;
  }
}

}// namespace

void dprint(LogLevel level, std::string_view message) {
  WriteToSinks(level, ToUtf16(message));
}

void dprint(LogLevel level, std::wstring_view message) {
  WriteToSinks(level, message);
}

namespace DPrintDetail {

void Print(
  LogLevel level,
  std::string_view prefix,
  fmt::string_view format,
  fmt::format_args args) {
  fmt::memory_buffer buffer;
  buffer.append(prefix);
  fmt::vformat_to(fmt::appender(buffer), format, args);
  dprint(level, std::string_view {buffer.data(), buffer.size()});
  DebugBreakHook(0);
}

void Print(
  LogLevel level,
  std::wstring_view prefix,
  fmt::wstring_view format,
  fmt::wformat_args args) {
  fmt::wmemory_buffer buffer;
  buffer.append(prefix);
  fmt::vformat_to(std::back_inserter(buffer), format, args);
  dprint(level, std::wstring_view {buffer.data(), buffer.size()});
  DebugBreakHook(0);
}

}// namespace DPrintDetail

void OpenLogFileFromRegistry(
  std::wstring_view valueName,
  LogLevel defaultLevel,
  const std::filesystem::path& path,
  LogFileOpening opening) {
  const std::wstring name {valueName};
  DWORD value {};
  DWORD size = sizeof(value);
  const auto status = RegGetValueW(
    HKEY_CURRENT_USER,
    RegistryKey,
    name.c_str(),
    RRF_RT_REG_DWORD,
    nullptr,
    &value,
    &size);
  auto level = defaultLevel;
  if (status == ERROR_SUCCESS) {
    level = static_cast<LogLevel>(static_cast<int32_t>(value));
  } else if (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND) {
    THROW_WIN32(status);
  }
  OpenLogFile(level, path, opening);
}

void OpenLogFile(
  LogLevel minimumLevel,
  const std::filesystem::path& path,
  LogFileOpening opening) {
  const bool append = (opening == LogFileOpening::Append);
  const HANDLE file = CreateFileW(
    path.c_str(),
    GENERIC_READ | GENERIC_WRITE,
    FILE_SHARE_READ,
    nullptr,
    append ? OPEN_ALWAYS : CREATE_ALWAYS,
    FILE_ATTRIBUTE_NORMAL,
    nullptr);
  const auto error = GetLastError();
  if (file == INVALID_HANDLE_VALUE) {
    DPrintWarning(
      L"Failed to open log file `{}`: {:#010x}", path.native(), error);
    return;
  }
  // No other process can write the file while this one holds it, so its
  // end stays where the lines go.
  if (append) {
    SetFilePointerEx(file, {}, nullptr, FILE_END);
  }

  gMinimumLevel = minimumLevel;
  if (gLogFileOpen && gLogFile != INVALID_HANDLE_VALUE) {
    CloseHandle(gLogFile);
  }
  gLogFile = file;
  gLogFileOpen = true;

  // The header lines go to the file only, whatever the minimum level.
  WriteToLogFile(
    LogLevel::Info,
    L"Starting log file. Timestamps are in UTC; local time is "
      + LocalTimeWithZone());
  const auto modulePath = LoggingModulePath();
  if (!modulePath.empty()) {
    WriteToLogFile(
      LogLevel::Info,
      fmt::format(
        L"Corvane VR {} ({}): {}",
        ToUtf16(Version::ReleaseName),
        Version::WideString,
        modulePath));
  }
}

void CloseLogFile() {
  if (!gLogFileOpen) {
    return;
  }
  if (gLogFile != INVALID_HANDLE_VALUE) {
    CloseHandle(gLogFile);
  }
  gLogFile = INVALID_HANDLE_VALUE;
  gLogFileOpen = false;
}

void DebugBreakHook(int mode) {
  if (mode == 2 && IsDebuggerPresent()) {
    DebugBreak();
  }
}
