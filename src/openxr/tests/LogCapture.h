#pragma once

// Collects the lines that this process logs. Every log line reaches the
// debugger stream, whatever the log file's state; without a debugger,
// OutputDebugString raises an exception carrying the text, which a
// first-chance handler reads the way a debugger would.

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  // UTF-8, without line ends. Read them once no other thread logs.
  const std::vector<std::string>& Lines() const {
    return mLines;
  }
  // The number of lines that contain the text.
  size_t Count(std::string_view text) const;
  bool Contains(std::string_view text) const {
    return Count(text) > 0;
  }
  void Clear() {
    mLines.clear();
  }

 private:
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* exception);
  void Add(std::string line);

  PVOID mHandler {nullptr};
  std::mutex mMutex;
  std::vector<std::string> mLines;
};
