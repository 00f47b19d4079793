#pragma once

// CEF's log: lines appended to the file named by CefSettings.log_file
// ("debug.log" beside the program when empty), at or above the settings'
// severity (Info by default). Both the browser and the render process
// write to it; warnings and errors also go to the debugger.

#include <fmt/format.h>

#include <filesystem>
#include <string_view>

#include "include/internal/cef_types.h"

namespace cef_standin::log {

void Open(const std::filesystem::path& file, cef_log_severity_t severity);
void Close();

const std::filesystem::path& File();
cef_log_severity_t Severity();

void Write(cef_log_severity_t severity, std::string_view message);

template <class... Args>
void Verbose(fmt::format_string<Args...> format, Args&&... args) {
  if (Severity() <= LOGSEVERITY_VERBOSE) {
    Write(LOGSEVERITY_VERBOSE, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <class... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
  Write(LOGSEVERITY_INFO, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void Warning(fmt::format_string<Args...> format, Args&&... args) {
  Write(LOGSEVERITY_WARNING, fmt::format(format, std::forward<Args>(args)...));
}

// A failed check: the line at severity FATAL, then the process ends at once
// with the breakpoint exception's code, as Chromium's crash does.
[[noreturn]] void Fatal(std::string_view message);

template <class... Args>
void Error(fmt::format_string<Args...> format, Args&&... args) {
  Write(LOGSEVERITY_ERROR, fmt::format(format, std::forward<Args>(args)...));
}

}// namespace cef_standin::log
