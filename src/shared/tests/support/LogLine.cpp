#include "LogLine.h"

#include <regex>

std::optional<LogLine> ParseLogLine(std::string_view line) {
  static const std::regex layout {
    R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{7})\] \[([A-Za-z]*)\] (.*))"};
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(line.begin(), line.end(), match, layout)) {
    return std::nullopt;
  }
  return LogLine {match[1], match[2], match[3]};
}
