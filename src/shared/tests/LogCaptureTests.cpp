#include <gmock/gmock.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "dprint.h"

namespace {

using Line = LogCapture::Line;

// What reaches the debugger stream, and the lines a capture makes of it.
struct CaptureCase {
  const char* mName;
  void (*mWrite)();
  std::vector<Line> mLines;
};

void PrintTo(const CaptureCase& c, std::ostream* out) {
  *out << c.mName;
}

class LogCaptureTest : public testing::TestWithParam<CaptureCase> {};

TEST_P(LogCaptureTest, ReadsTheDebuggerStream) {
  LogCapture log;
  GetParam().mWrite();
  EXPECT_EQ(log.Lines(), GetParam().mLines);
}

INSTANTIATE_TEST_SUITE_P(
  Texts,
  LogCaptureTest,
  testing::Values(
    // The text outside ASCII arrives unchanged, whatever the call.
    CaptureCase {
      "LevelsAndTextOutsideAscii",
      [] {
        DPrintWarning(L"wide {}", L"\u00FC");
        DPrintError("narrow {}", "\u2705");
        dprint(LogLevel::Verbose, "");
      },
      {{"Warning", "\u26A0\uFE0F WARNING: wide \u00FC"},
       {"Error", "\u26A0\uFE0F ERROR: narrow \u2705"},
       {"Verbose", ""}}},
    // A message of several lines stays whole.
    CaptureCase {
      "SeveralLines",
      [] { dprint(LogLevel::Info, "first\r\nsecond\n"); },
      {{"Info", "first\r\nsecond\n"}}},
    // A library's own lines are kept whole.
    CaptureCase {
      "OutOfTheLayout",
      [] {
        OutputDebugStringA("[12:34:WARNING:library] text\n");
        OutputDebugStringW(L"no level \u00E9");
      },
      {{"", "[12:34:WARNING:library] text"}, {"", "no level \u00E9"}}},
    // Lines of other threads too.
    CaptureCase {
      "OtherThread",
      [] { std::thread {[] { dprint(LogLevel::Info, "from a thread"); }}.join(); },
      {{"Info", "from a thread"}}}),
  [](const testing::TestParamInfo<CaptureCase>& info) { return info.param.mName; });

TEST(LogCaptureCountTest, CountsAndClearsLines) {
  LogCapture log;
  dprint(LogLevel::Warning, "one match");
  dprint(LogLevel::Info, "another match");
  dprint(LogLevel::Info, "other");
  EXPECT_EQ(log.Count("match"), 2u);
  EXPECT_TRUE(log.Contains("other"));
  // The level is no part of the text.
  EXPECT_FALSE(log.Contains("Warning"));
  log.Clear();
  EXPECT_EQ(log.Count("match"), 0u);
  dprint(LogLevel::Info, "after");
  EXPECT_THAT(log.Lines(), testing::ElementsAre(Line {"Info", "after"}));
}

}// namespace
