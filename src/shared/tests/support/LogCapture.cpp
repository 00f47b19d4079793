/*
 * Collects the text this process sends through OutputDebugString by catching the exceptions it
 * raises, using a vectored exception handler installed first in line. The handler finds the active
 * capture through gActive, parses each text into a level and a text, and resumes the raising
 * thread. ReadLines parses a log file into the same Line form.
 */
#include "LogCapture.h"

#include <algorithm>
#include <fstream>

#include "LogLine.h"

namespace {

constexpr DWORD DebugPrintWide = 0x4001000A;// DBG_PRINTEXCEPTION_WIDE_C

// One capture at a time; the lines may come from several threads. Held
// shared while a line is added and exclusive to change the capture, so that a
// capture ends only once no thread is adding a line to it.
SRWLOCK gActiveLock = SRWLOCK_INIT;
LogCapture* gActive {nullptr};

template <void (*Acquire)(PSRWLOCK), void (*Release)(PSRWLOCK)>
class Hold {
 public:
  Hold() {
    Acquire(&gActiveLock);
  }
  ~Hold() {
    Release(&gActiveLock);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};
using SharedHold = Hold<&AcquireSRWLockShared, &ReleaseSRWLockShared>;
using ExclusiveHold = Hold<&AcquireSRWLockExclusive, &ReleaseSRWLockExclusive>;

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
  {
    const ExclusiveHold hold;
    gActive = this;
  }
  mHandler = AddVectoredExceptionHandler(1, &Handler);
}

LogCapture::~LogCapture() {
  // Removes the handler first. Taking the lock exclusively then waits for any handler that is
  // still adding a line, and only after that is gActive cleared.
  RemoveVectoredExceptionHandler(mHandler);
  const ExclusiveHold hold;
  gActive = nullptr;
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::scoped_lock lock {mMutex};
  return mLines;
}

size_t LogCapture::Count(std::string_view text) const {
  std::scoped_lock lock {mMutex};
  // Counts lines that contain the text, not occurrences, so a line with it twice counts once.
  return static_cast<size_t>(std::ranges::count_if(
    mLines, [text](const Line& line) { return line.text.find(text) != std::string::npos; }));
}

void LogCapture::Clear() {
  std::scoped_lock lock {mMutex};
  mLines.clear();
}

std::vector<LogCapture::Line> LogCapture::ReadLines(const std::filesystem::path& path) {
  // The file is opened in binary mode, so a carriage return before each newline stays in the line
  // text.
  std::ifstream file {path, std::ios::binary};
  std::vector<Line> lines;
  std::string line;
  for (int index = 0; std::getline(file, line); ++index) {
    // The first two lines are skipped, and a line that ParseLogLine rejects is kept whole with an
    // empty level.
    if (index < 2) {
      continue;
    }
    if (auto parsed = ParseLogLine(line)) {
      lines.push_back({std::move(parsed->mLevel), std::move(parsed->mText)});
    } else {
      lines.push_back({"", line});
    }
  }
  return lines;
}

LONG CALLBACK LogCapture::Handler(EXCEPTION_POINTERS* exception) {
  const auto& record = *exception->ExceptionRecord;
  const bool wide = record.ExceptionCode == DebugPrintWide;
  // ExceptionInformation[1] is read below, which is why at least two parameters are required.
  if ((!wide && record.ExceptionCode != DBG_PRINTEXCEPTION_C) || record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const SharedHold hold;
  if (!gActive) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto text = record.ExceptionInformation[1];
  if (wide) {
    // Wide text is converted to UTF-8.
    gActive->Add(FromUtf16(reinterpret_cast<const wchar_t*>(text)));
  } else {
    gActive->Add(reinterpret_cast<const char*>(text));
  }
  // Execution resumes in the raising thread, and no later handler sees the exception.
  return EXCEPTION_CONTINUE_EXECUTION;
}

void LogCapture::Add(std::string_view text) {
  // One trailing newline is dropped, so abc followed by a newline becomes abc.
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  Line line {"", std::string {text}};
  if (auto parsed = ParseDebugLine(text)) {
    line = {std::move(parsed->mLevel), std::move(parsed->mText)};
  }
  // The text is parsed before the lock is taken, so only the append itself is serialized.
  std::scoped_lock lock {mMutex};
  mLines.push_back(std::move(line));
}
