/*
 * Tests ParseCommandLine through Parse, which captures both streams and returns their text with
 * the result. Accepted lines must fill every field and write nothing. Help lines yield exit code 0
 * with the usage on the output stream. Rejected lines yield 1 with an error line on the error
 * stream and nothing on the output. The last test checks that the usage text follows the error
 * line.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "CapturedStream.h"
#include "CommandLineArguments.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Holds the parsed arguments, or the exit code the caller should return when parsing stops.
struct Parsed {
  std::expected<CommandLineArguments, int> mResult;
  std::string mOutput;
  std::string mError;
};

// Both streams are captured so each test can also check the stream that must stay empty.
Parsed Parse(std::wstring_view commandLine) {
  CapturedStream output;
  CapturedStream error;
  auto result = ParseCommandLine(commandLine, output.Get(), error.Get());
  return {std::move(result), output.Text(), error.Text()};
}

struct AcceptedCase {
  const wchar_t* mCommandLine;
  const wchar_t* mConfig;
  uint64_t mParentPid;
  bool mStop;
  bool mRecenter;
  bool mScreenshot;
};

// Lets gtest name a failing case by its command line rather than by the struct's bytes.
void PrintTo(const AcceptedCase& c, std::ostream* out) {
  *out << testing::PrintToString(std::wstring {c.mCommandLine});
}

class AcceptedCommandLineTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLineTest, FillsTheRecord) {
  const auto& expected = GetParam();
  const auto parsed = Parse(expected.mCommandLine);
  ASSERT_TRUE(parsed.mResult) << parsed.mError;
  const auto& args = *parsed.mResult;
  EXPECT_EQ(args.mConfig.native(), expected.mConfig);
  EXPECT_EQ(args.mParentPid, expected.mParentPid);
  EXPECT_EQ(args.mStop, expected.mStop);
  EXPECT_EQ(args.mRecenter, expected.mRecenter);
  EXPECT_EQ(args.mScreenshot, expected.mScreenshot);
  EXPECT_EQ(parsed.mOutput, "");
  EXPECT_EQ(parsed.mError, "");
}

// Both "--opt value" and "--opt=value" forms are accepted. An empty "--config=" leaves the path
// empty, the largest 64-bit value is a valid pid, and a trailing "--" with nothing after it is
// allowed.
INSTANTIATE_TEST_SUITE_P(
  Lines,
  AcceptedCommandLineTest,
  testing::Values(
    AcceptedCase {L"corvane_vr.exe", L"", 0, false, false, false},
    AcceptedCase {
      LR"("C:\Program Files\Corvane VR\corvane_vr.exe" --config "C:\My Files\config.json" --parent-pid=1234)",
      LR"(C:\My Files\config.json)",
      1234,
      false,
      false,
      false},
    AcceptedCase {
      LR"(corvane_vr.exe --config=C:\x.json --parent-pid 42 --stop --recenter --screenshot)",
      LR"(C:\x.json)",
      42,
      true,
      true,
      true},
    AcceptedCase {LR"(corvane_vr.exe "--config=C:\a b\c.json")", LR"(C:\a b\c.json)", 0, false, false, false},
    // A backslash before the closing quote is kept when doubled.
    AcceptedCase {LR"(corvane_vr.exe --config "C:\dir with space\\" --stop)", LR"(C:\dir with space\)", 0, true, false, false},
    AcceptedCase {L"corvane_vr.exe --config=C:\\\u00e9t\u00e9\\\u2705\U0001F600.json", L"C:\\\u00e9t\u00e9\\\u2705\U0001F600.json", 0, false, false, false},
    AcceptedCase {L"corvane_vr.exe --config= --parent-pid=18446744073709551615", L"", UINT64_MAX, false, false, false},
    AcceptedCase {L"corvane_vr.exe --stop --", L"", 0, true, false, false}));

TEST(CommandLineArgumentsTest, HelpExitsZeroWithTheUsage) {
  // Help wins wherever it appears, even beside an option that is otherwise rejected, such as
  // --version.
  for (const auto line: {
         L"corvane_vr.exe --help",
         L"corvane_vr.exe -?",
         L"corvane_vr.exe --stop --recenter --help",
         L"corvane_vr.exe --config C:\\x.json -? --version",
       }) {
    const auto parsed = Parse(line);
    ASSERT_FALSE(parsed.mResult) << testing::PrintToString(std::wstring {line});
    EXPECT_EQ(parsed.mResult.error(), 0);
    // The usage must name each option the parser knows.
    for (const auto option: {"--config", "--parent-pid", "--stop", "--recenter", "--screenshot", "--help"}) {
      EXPECT_THAT(parsed.mOutput, HasSubstr(option));
    }
    EXPECT_EQ(parsed.mError, "");
  }
}

// Each case is one command line the parser must refuse.
struct RejectedCase {
  const wchar_t* mCommandLine;
  // The start of what reaches the error stream.
  const char* mError;
};

void PrintTo(const RejectedCase& c, std::ostream* out) {
  *out << testing::PrintToString(std::wstring {c.mCommandLine});
}

class RejectedCommandLineTest : public testing::TestWithParam<RejectedCase> {};

// Rejection gives exit code 1 and writes only to the error stream.
TEST_P(RejectedCommandLineTest, ExitsOneWithTheErrorLine) {
  const auto parsed = Parse(GetParam().mCommandLine);
  ASSERT_FALSE(parsed.mResult);
  EXPECT_EQ(parsed.mResult.error(), 1);
  EXPECT_THAT(parsed.mError, StartsWith(GetParam().mError));
  EXPECT_EQ(parsed.mOutput, "");
}

// Positional arguments are refused, even after "--". The pid errors only fix the "corvane_vr: "
// prefix. An unpaired surrogate shows in the message as the UTF-8 bytes of the replacement
// character.
INSTANTIATE_TEST_SUITE_P(
  Lines,
  RejectedCommandLineTest,
  testing::Values(
    RejectedCase {L"corvane_vr.exe --version", "corvane_vr: Unrecognized option: --version\n\n"},
    RejectedCase {
      LR"("C:\Program Files\Corvane VR\corvane_vr.exe" --config C:\x.json --bogus)",
      "corvane_vr: Unrecognized option: --bogus\n\n"},
    RejectedCase {L"corvane_vr.exe C:\\x.json", "corvane_vr: Invalid positional argument: C:\\x.json\n\n"},
    RejectedCase {L"corvane_vr.exe --stop -- --help", "corvane_vr: Invalid positional argument: --help\n\n"},
    RejectedCase {L"corvane_vr.exe -- C:\\x.json", "corvane_vr: Invalid positional argument: C:\\x.json\n\n"},
    RejectedCase {L"corvane_vr.exe --parent-pid", "corvane_vr: "},
    RejectedCase {L"corvane_vr.exe --parent-pid=abc", "corvane_vr: "},
    RejectedCase {L"corvane_vr.exe --parent-pid -5", "corvane_vr: "},
    // An unpaired surrogate cannot become UTF-8.
    RejectedCase {L"corvane_vr.exe --config=C:\\\xD800.json", "corvane_vr: Invalid UTF-16 in argument: --config=C:\\\xef\xbf\xbd.json\n\n"},
    RejectedCase {L"corvane_vr.exe --stop \xDC00", "corvane_vr: Invalid UTF-16 in argument: \xef\xbf\xbd\n\n"}));

// The error stream holds the error line, a blank line, then the whole help text byte for byte.
TEST(CommandLineArgumentsTest, UsageFollowsTheErrorLine) {
  const auto parsed = Parse(L"corvane_vr.exe --version");
  ASSERT_FALSE(parsed.mResult);
  const auto usage = Parse(L"corvane_vr.exe --help").mOutput;
  EXPECT_EQ(parsed.mError, "corvane_vr: Unrecognized option: --version\n\n" + usage);
}

}// namespace
