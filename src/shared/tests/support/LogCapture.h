#pragma once

// Collects the lines that this process logs, from every module that has a
// copy of the logging code (the layer library has its own, with its own log
// file). Every log line reaches the debugger stream, whatever the log files'
// state; without a debugger, OutputDebugString raises an exception carrying
// the text, which a first-chance handler reads the way a debugger would. The
// text arrives in the ANSI code page, which is UTF-8 in the test programs as
// in the host program.

#include <windows.h>

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class LogCapture {
 public:
  struct Line {
    std::string level;
    // UTF-8, without the line end; a message of several lines is one text.
    std::string text;

    bool operator==(const Line&) const = default;

    friend void PrintTo(const Line& line, std::ostream* out) {
      *out << '[' << line.level << "] " << line.text;
    }
  };

  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  // Every line logged so far, one for each message. A line out of the layout (from a library's own
  // use of the debugger stream) is kept whole, without a level, so that a
  // test expecting exact lines sees it.
  std::vector<Line> Lines() const;
  // The number of lines whose text contains the given text.
  size_t Count(std::string_view text) const;
  bool Contains(std::string_view text) const {
    return Count(text) > 0;
  }
  void Clear();

  // The lines of a log file that another process writes, without the
  // file's two header lines.
  static std::vector<Line> ReadLines(const std::filesystem::path& path);

 private:
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* exception);
  void Add(std::string_view text);

  PVOID mHandler {nullptr};
  mutable std::mutex mMutex;
  std::vector<Line> mLines;
};
