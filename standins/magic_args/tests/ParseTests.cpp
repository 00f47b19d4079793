/*
 * Drives magic_args::parse over a six-member record and captures the output and error streams so
 * their exact text can be compared. Parse prepends a program path whose stem is expected to be
 * "tool", which then heads the usage and every error line. The tests cover defaults, both value
 * forms, repeated options, UTF-8 paths, help, and the rejections with their reasons and lines.
 * They also cover integer limits, a lone "--" and the program name.
 */
#include <gmock/gmock.h>

#include <magic_args/magic_args.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "CapturedStream.h"

namespace {

using Reason = magic_args::incomplete_parse_reason_t;

struct Arguments {
  std::filesystem::path mConfig;
  std::uint64_t mParentPid {};
  bool mStop {false};
  bool mRecenter {false};
  std::string mName;
  int mOffset {};
};

class ParseTest : public testing::Test {
 protected:
  magic_args::expected<Arguments> Parse(std::vector<std::string> args) {
    // The first argument is the program path, and every expected error line begins with its stem.
    args.insert(args.begin(), R"(C:\Program Files\Corvane\tool.exe)");
    return magic_args::parse<Arguments>(args, {}, mOutput.Get(), mError.Get());
  }

  CapturedStream mOutput;
  CapturedStream mError;
};

// Options are listed in member declaration order; options that take a value carry "=VALUE", and
// flags do not.
constexpr std::string_view Usage
  = "Usage: tool [OPTIONS...]\n"
    "\n"
    "Options:\n"
    "\n"
    "      --config=VALUE\n"
    "      --parent-pid=VALUE\n"
    "      --stop\n"
    "      --recenter\n"
    "      --name=VALUE\n"
    "      --offset=VALUE\n"
    "\n"
    "  -?, --help                  show this message\n";

TEST_F(ParseTest, NoArgumentsGiveTheDefaults) {
  const auto args = Parse({});
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->mConfig.empty());
  EXPECT_EQ(args->mParentPid, 0);
  EXPECT_FALSE(args->mStop);
  EXPECT_EQ(mOutput.Text(), "");
  EXPECT_EQ(mError.Text(), "");
}

TEST_F(ParseTest, ValuesAfterEqualsOrInTheNextArgument) {
  // "--name" takes "--recenter" as its value, so mRecenter stays false; "--offset=-7" shows a
  // signed value after "=".
  const auto args = Parse(
    {"--config=C:\\a b\\c.json", "--parent-pid", "1234", "--stop", "--name", "--recenter", "--offset=-7"});
  ASSERT_TRUE(args) << mError.Text();
  EXPECT_EQ(args->mConfig, std::filesystem::path {L"C:\\a b\\c.json"});
  EXPECT_EQ(args->mParentPid, 1234);
  EXPECT_TRUE(args->mStop);
  // A value in the next argument is taken as it is, even when it looks
  // like an option.
  EXPECT_EQ(args->mName, "--recenter");
  EXPECT_FALSE(args->mRecenter);
  EXPECT_EQ(args->mOffset, -7);
}

TEST_F(ParseTest, EmptyValueAfterEqualsAndRepeatedOptions) {
  // Later occurrences overwrite earlier ones, so config ends as "second"; the empty "--name=" is
  // later replaced by "a=b", split at the first "=".
  const auto args = Parse({"--name=", "--config=first", "--config", "second", "--name=a=b"});
  ASSERT_TRUE(args) << mError.Text();
  EXPECT_EQ(args->mConfig, std::filesystem::path {L"second"});
  EXPECT_EQ(args->mName, "a=b");
}

TEST_F(ParseTest, PathsAreUtf8) {
  // The argument bytes are UTF-8 and must arrive in the path's native wide string as the matching
  // characters.
  const auto args = Parse({"--config=C:\\\xc3\xa9t\xc3\xa9\\\xe2\x9c\x85.json"});
  ASSERT_TRUE(args) << mError.Text();
  EXPECT_EQ(args->mConfig.native(), L"C:\\\u00e9t\u00e9\\\u2705.json");
}

TEST_F(ParseTest, HelpAnywhereBeforeEndOfOptionsPrintsTheUsage) {
  for (const auto& help: {"--help", "-?"}) {
    CapturedStream output;
    CapturedStream error;
    // Help comes after a flag, an unknown option and a positional argument, and before a value
    // option with no value; none of these errors is reported because the help scan runs first.
    const std::vector<std::string> argv {"tool", "--stop", "--bogus", "positional", help, "--config"};
    const auto args = magic_args::parse<Arguments>(argv, {}, output.Get(), error.Get());
    ASSERT_FALSE(args);
    EXPECT_EQ(args.error(), Reason::HelpRequested);
    EXPECT_EQ(output.Text(), Usage);
    EXPECT_EQ(error.Text(), "");
  }
}

struct RejectedCase {
  std::vector<std::string> mArgs;
  Reason mReason;
  std::string mLine;
};

// gtest prints each case as its expected error line instead of dumping the struct's bytes.
void PrintTo(const RejectedCase& c, std::ostream* out) {
  *out << c.mLine;
}

class RejectedTest : public ParseTest, public testing::WithParamInterface<RejectedCase> {};

// Each case's line must get "tool: " in front, then a blank line and the full usage on the error
// stream, with nothing on output.
TEST_P(RejectedTest, PrintsTheErrorLineThenTheUsage) {
  const auto args = Parse(GetParam().mArgs);
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(), GetParam().mReason);
  EXPECT_EQ(mError.Text(), "tool: " + GetParam().mLine + "\n\n" + std::string {Usage});
  EXPECT_EQ(mOutput.Text(), "");
}

// "-s" is unrecognised because only "--" options exist. After "--", the first argument that
// follows is reported even when it is "--help". "-1" and "+5" fail for the unsigned pid because
// from_chars accepts no leading "+" and no minus for unsigned types. 18446744073709551616 is 2^64
// and 2147483648 is 2^31, each one past its type's range.
INSTANTIATE_TEST_SUITE_P(
  Cases,
  RejectedTest,
  testing::Values(
    RejectedCase {{"--version"}, Reason::InvalidArgument, "Unrecognized option: --version"},
    RejectedCase {{"--stop", "--bogus=1"}, Reason::InvalidArgument, "Unrecognized option: --bogus=1"},
    RejectedCase {{"-s"}, Reason::InvalidArgument, "Unrecognized option: -s"},
    RejectedCase {{"--Config=x"}, Reason::InvalidArgument, "Unrecognized option: --Config=x"},
    RejectedCase {{"file.json"}, Reason::InvalidPositionalArgument, "Invalid positional argument: file.json"},
    RejectedCase {{"-"}, Reason::InvalidPositionalArgument, "Invalid positional argument: -"},
    RejectedCase {{"--stop", "--", "--help"}, Reason::InvalidPositionalArgument, "Invalid positional argument: --help"},
    RejectedCase {{"--", "x"}, Reason::InvalidPositionalArgument, "Invalid positional argument: x"},
    RejectedCase {{"--config"}, Reason::MissingArgumentValue, "Option --config requires a value"},
    RejectedCase {{"--stop=true"}, Reason::InvalidArgumentValue, "Option --stop takes no value, got: true"},
    RejectedCase {{"--parent-pid=-1"}, Reason::InvalidArgumentValue, "Invalid value for option --parent-pid: -1"},
    RejectedCase {{"--parent-pid="}, Reason::InvalidArgumentValue, "Invalid value for option --parent-pid: "},
    RejectedCase {{"--parent-pid", "12x"}, Reason::InvalidArgumentValue, "Invalid value for option --parent-pid: 12x"},
    RejectedCase {{"--parent-pid=+5"}, Reason::InvalidArgumentValue, "Invalid value for option --parent-pid: +5"},
    RejectedCase {
      {"--parent-pid=18446744073709551616"},
      Reason::InvalidArgumentValue,
      "Invalid value for option --parent-pid: 18446744073709551616"},
    RejectedCase {{"--offset=2147483648"}, Reason::InvalidArgumentValue, "Invalid value for option --offset: 2147483648"}),
  [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ParseTest, LargestValuesFit) {
  // The upper bound of uint64_t and the lower bound of a 32-bit int are accepted as values.
  const auto args = Parse({"--parent-pid=18446744073709551615", "--offset=-2147483648"});
  ASSERT_TRUE(args) << mError.Text();
  EXPECT_EQ(args->mParentPid, UINT64_MAX);
  EXPECT_EQ(args->mOffset, INT32_MIN);
}

TEST_F(ParseTest, LoneEndOfOptionsIsAccepted) {
  // A trailing "--" with nothing after it ends parsing without an error.
  const auto args = Parse({"--stop", "--"});
  ASSERT_TRUE(args) << mError.Text();
  EXPECT_TRUE(args->mStop);
}

TEST_F(ParseTest, ProgramNameIsTheFileNameWithoutExtension) {
  // Only the last extension is dropped: "other.tool.exe" gives "other.tool".
  const std::vector<std::string> argv {"/usr/bin/other.tool.exe", "--version"};
  ASSERT_FALSE(magic_args::parse<Arguments>(argv, {}, mOutput.Get(), mError.Get()));
  EXPECT_THAT(mError.Text(), testing::StartsWith("other.tool: Unrecognized option: --version\n\n"));
}

}// namespace
