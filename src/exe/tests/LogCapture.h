#pragma once

// Captures what the program logs while it lives, through a log file of its
// own in the temporary folder.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogLine.h"
#include "dprint.h"

class LogCapture {
 public:
  struct Line {
    std::string level;
    std::string text;

    bool operator==(const Line&) const = default;
  };

  LogCapture() {
    static int counter;
    mPath = std::filesystem::temp_directory_path()
      / (L"corvane-log-" + std::to_wstring(GetCurrentProcessId()) + L"-"
         + std::to_wstring(counter++) + L".log");
    OpenLogFile(LogLevel::Verbose, mPath);
  }

  ~LogCapture() {
    CloseLogFile();
    std::error_code ignored;
    std::filesystem::remove(mPath, ignored);
  }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line logged so far, without the file's two header lines.
  std::vector<Line> Lines() const {
    return ReadLines(mPath);
  }

  // The lines of a log file that another process writes.
  static std::vector<Line> ReadLines(const std::filesystem::path& path) {
    std::ifstream file {path, std::ios::binary};
    std::vector<Line> lines;
    std::string line;
    for (int index = 0; std::getline(file, line); ++index) {
      if (index < 2) {
        continue;
      }
      // A line out of the layout is kept whole, without a level, so that a
      // test expecting exact lines sees it.
      if (auto parsed = ParseLogLine(line)) {
        lines.push_back({std::move(parsed->mLevel), std::move(parsed->mText)});
      } else {
        lines.push_back({"", line});
      }
    }
    return lines;
  }

 private:
  std::filesystem::path mPath;
};
