#pragma once

// The tests' one reading of a logged line: "[time] [Level] text" in a log
// file, "[Level] text" in the debugger stream.

#include <optional>
#include <string>
#include <string_view>

struct LogLine {
  // The bracketed UTC time, as "YYYY-MM-DD hh:mm:ss.fffffff"; empty for a
  // line of the debugger stream.
  std::string mTime;
  std::string mLevel;
  std::string mText;
};

// The line's parts, or nothing for a line of another shape.
std::optional<LogLine> ParseLogLine(std::string_view line);

// The same for a message of the debugger stream, which has no time; its
// text may be of several lines.
std::optional<LogLine> ParseDebugLine(std::string_view line);
