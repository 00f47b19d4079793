#include "dprint.h"

#include <windows.h>

#include "TextConversion.h"

void dprint(LogLevel level, std::string_view message) {
  dprint(level, std::wstring_view {ToUtf16(message)});
}

void dprint(LogLevel, std::wstring_view message) {
  std::wstring line {message};
  line += L'\n';
  OutputDebugStringW(line.c_str());
}

void OpenLogFileFromRegistry(
  std::wstring_view,
  LogLevel,
  const std::filesystem::path&) {
}

void OpenLogFile(LogLevel, const std::filesystem::path&) {
}

void CloseLogFile() {
}

void DebugBreakHook(int mode) {
  if (mode == 2 && IsDebuggerPresent()) {
    DebugBreak();
  }
}
