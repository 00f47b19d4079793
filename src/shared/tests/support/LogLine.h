#pragma once

// The tests' one reading of a log file's line: "[time] [Level] text".

#include <optional>
#include <string>
#include <string_view>

struct LogLine {
  // The bracketed UTC time, as "YYYY-MM-DD hh:mm:ss.fffffff".
  std::string mTime;
  std::string mLevel;
  std::string mText;
};

// The line's parts, or nothing for a line of another shape.
std::optional<LogLine> ParseLogLine(std::string_view line);
