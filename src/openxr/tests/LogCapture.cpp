/*
 * Receives OutputDebugString text through a vectored exception handler and stores it as lines for
 * the one active LogCapture. The constructor makes the object the target and registers the handler
 * first in the chain. The handler converts wide text to UTF-8 and passes narrow text as it is. Add
 * then strips line ends and appends under the mutex.
 */
#include "LogCapture.h"

#include <algorithm>

namespace {

constexpr DWORD DebugPrintWide = 0x4001000A;// DBG_PRINTEXCEPTION_WIDE_C

// One capture at a time; the lines may come from several threads.
LogCapture* gActive {nullptr};

// Two passes: the first, with no buffer, returns the UTF-8 size, and the second fills a string of
// that size. The length is given explicitly, so no terminator is written or counted.
std::string FromUtf16(std::wstring_view text) {
  const int size = WideCharToMultiByte(
    CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(
    CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
  return result;
}

}// namespace

LogCapture::LogCapture() {
  gActive = this;
  mHandler = AddVectoredExceptionHandler(1, &Handler);
}

LogCapture::~LogCapture() {
  RemoveVectoredExceptionHandler(mHandler);
  gActive = nullptr;
}

size_t LogCapture::Count(std::string_view text) const {
  return static_cast<size_t>(std::ranges::count_if(
    mLines, [text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

LONG CALLBACK LogCapture::Handler(EXCEPTION_POINTERS* exception) {
  const auto& record = *exception->ExceptionRecord;
  if (!gActive || record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // The second parameter points to the text, hence the check for at least two. Returning
  // CONTINUE_EXECUTION lets OutputDebugString return as if a debugger had taken it.
  const auto text = record.ExceptionInformation[1];
  switch (record.ExceptionCode) {
    case DebugPrintWide:
      gActive->Add(FromUtf16(reinterpret_cast<const wchar_t*>(text)));
      return EXCEPTION_CONTINUE_EXECUTION;
    case DBG_PRINTEXCEPTION_C:
      gActive->Add(reinterpret_cast<const char*>(text));
      return EXCEPTION_CONTINUE_EXECUTION;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}

void LogCapture::Add(std::string line) {
  // For example, "abc\r\n" becomes "abc".
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  std::scoped_lock lock {mMutex};
  mLines.push_back(std::move(line));
}
