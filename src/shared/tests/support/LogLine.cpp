/*
 * Splits a logged line into time, level and text. A log-file line must match a full regular
 * expression; a debugger-stream line is scanned by hand.
 */
#include "LogLine.h"

#include <algorithm>
#include <cctype>
#include <regex>

std::optional<LogLine> ParseLogLine(std::string_view line) {
  // Static, so the pattern is compiled once. regex_match must cover the whole line, and the level
  // may be empty.
  static const std::regex layout {
    R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{7})\] \[([A-Za-z]*)\] (.*))"};
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(line.begin(), line.end(), match, layout)) {
    return std::nullopt;
  }
  return LogLine {match[1], match[2], match[3]};
}

std::optional<LogLine> ParseDebugLine(std::string_view line) {
  if (!line.starts_with('[')) {
    return std::nullopt;
  }
  // The first "] " ends the level, so later brackets stay in the text. "[] x" passes, since all_of
  // holds on an empty level.
  const auto end = line.find("] ");
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  const auto level = line.substr(1, end - 1);
  if (!std::ranges::all_of(level, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  return LogLine {"", std::string {level}, std::string {line.substr(end + 2)}};
}
