// The host program's roads that end before it shows anything: its command
// line, the one-shot actions without a running host, and the checks of its
// configuration file. Each runs the built program.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "HostProgram.h"
#include "TextConversion.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char Usage[] = "Usage: corvane_vr [OPTIONS...]\n";

// No host runs: one-shot actions and failed starts leave no block behind.
void ExpectNoBlock() {
  EXPECT_EQ(SharedMemoryMapping::OpenExisting().error(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// The host's log lines after the file's two header lines, without the
// Verbose lines.
std::vector<LogCapture::Line> LoggedLines() {
  std::vector<LogCapture::Line> lines;
  for (auto& line: HostLogLines()) {
    if (line.level != "Verbose") {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

using HostEntryTest = HostProgramTest;

TEST_F(HostEntryTest, HelpExitsZeroWithTheUsage) {
  for (const auto* help: {L"--help", L"-?"}) {
    SCOPED_TRACE(ToUtf8(help));
    const auto result = RunHostToEnd({help, L"--recenter"});
    EXPECT_EQ(result.mExitCode, 0u);
    EXPECT_THAT(result.mOutput, StartsWith(Usage));
    EXPECT_EQ(result.mError, "");
  }
}

struct RejectedCase {
  std::vector<std::wstring> mArgs;
  std::string mErrorLine;
};

void PrintTo(const RejectedCase& c, std::ostream* out) {
  *out << c.mErrorLine;
}

class RejectedHostCommandLineTest : public HostProgramTest,
                                    public testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedHostCommandLineTest, ExitsOneWithTheErrorLineAndUsage) {
  const auto result = RunHostToEnd(GetParam().mArgs);
  EXPECT_EQ(result.mExitCode, 1u);
  EXPECT_EQ(result.mOutput, "");
  EXPECT_THAT(result.mError, StartsWith(GetParam().mErrorLine + "\n\n" + Usage));
}

INSTANTIATE_TEST_SUITE_P(
  Arguments,
  RejectedHostCommandLineTest,
  testing::Values(
    RejectedCase {{L"--version"}, "corvane_vr: Unrecognized option: --version"},
    RejectedCase {{L"--stop", L"--frobnicate"}, "corvane_vr: Unrecognized option: --frobnicate"},
    RejectedCase {{L"config.json"}, "corvane_vr: Invalid positional argument: config.json"},
    RejectedCase {{L"--", L"--recenter"}, "corvane_vr: Invalid positional argument: --recenter"}));

// Without a running host the actions find no block: recentering and
// screenshots say so, a stop says nothing.
TEST_F(HostEntryTest, OneShotActionsWithoutAHostExitOne) {
  struct Case {
    const wchar_t* mArg;
    std::vector<LogCapture::Line> mLines;
  };
  const Case cases[] {
    {L"--recenter",
     {{"Warning", "\u26A0\uFE0F WARNING: Failed to recenter: can't attach to SHM - 0x80070002"}}},
    {L"--screenshot",
     {{"Warning",
       "\u26A0\uFE0F WARNING: Failed to trigger screenshots: can't attach to SHM - 0x80070002"}}},
    {L"--stop", {}},
  };
  for (const auto& [arg, lines]: cases) {
    SCOPED_TRACE(ToUtf8(arg));
    // An action adds its lines to the log there is.
    std::filesystem::remove(HostLogPath());
    const auto result = RunHostToEnd({arg});
    EXPECT_EQ(result.mExitCode, 1u);
    EXPECT_EQ(LoggedLines(), lines);
    ExpectNoBlock();
  }
}

// The log of the host that ran last, which may have crashed, outlives the
// one-shot actions after it, which add their lines to it; the next start of
// the host keeps it beside its own.
TEST_F(HostEntryTest, KeepsTheEarlierLog) {
  const auto previous = HostLogPath().parent_path() / "corvane_vr.previous.log";
  std::filesystem::create_directories(HostLogPath().parent_path());
  std::filesystem::remove(previous);
  // Its two header lines and its last line, with no end of the host after it.
  const std::string crashed {
    "[2025-03-01 09:00:00.0000000] [Info] Starting log file. Timestamps are in UTC\n"
    "[2025-03-01 09:00:00.0000001] [Info] Corvane VR\n"
    "[2025-03-01 09:00:07.0000000] [Info] the host's last line\n"};
  std::ofstream {HostLogPath(), std::ios::binary} << crashed;

  EXPECT_EQ(RunHostToEnd({L"--stop"}).mExitCode, 1u);
  EXPECT_EQ(RunHostToEnd({L"--recenter"}).mExitCode, 1u);
  EXPECT_FALSE(std::filesystem::exists(previous));
  EXPECT_EQ(RunHostToEnd({}).mExitCode, 1u);

  std::ifstream kept {previous, std::ios::binary};
  EXPECT_THAT(std::string(std::istreambuf_iterator<char> {kept}, {}), StartsWith(crashed));
  const auto header = testing::Field(
    &LogCapture::Line::text,
    testing::AnyOf(StartsWith("Starting log file. "), StartsWith("Corvane VR ")));
  EXPECT_THAT(
    LogCapture::ReadLines(previous),
    ElementsAre(
      LogCapture::Line {"Info", "the host's last line"},
      header,
      header,
      header,
      header,
      LogCapture::Line {
        "Warning", "\u26A0\uFE0F WARNING: Failed to recenter: can't attach to SHM - 0x80070002"}));
  const std::vector<LogCapture::Line> lines {
    {"Error", "\u26A0\uFE0F ERROR: Configuration file was not provided"}};
  EXPECT_EQ(LoggedLines(), lines);
}

// What the host is given as its configuration.
enum class ConfigurationArgument {
  // No --config at all.
  None,
  // A path where no file exists.
  MissingFile,
  // A folder, which is no configuration.
  Folder,
  // A file with the case's text.
  File,
};

struct ConfigurationCase {
  const char* mName;
  ConfigurationArgument mArgument;
  std::string mText;
  std::vector<LogCapture::Line> mLines;
};

void PrintTo(const ConfigurationCase& c, std::ostream* out) {
  *out << c.mName;
}

class HostConfigurationTest : public HostProgramTest,
                              public testing::WithParamInterface<ConfigurationCase> {};

const LogCapture::Line InvalidJson {"Warning", "\u26A0\uFE0F WARNING: Invalid JSON file"};
const LogCapture::Line InvalidConfiguration {"Error", "\u26A0\uFE0F ERROR: Invalid configuration file"};

LogCapture::Line Duplicate(const std::string& id) {
  return {"Error", "\u26A0\uFE0F ERROR: Multiple overlays with the same ID: `" + id + "`"};
}

// Each failed check exits 1 with its message, after the owner's block was
// closed again.
TEST_P(HostConfigurationTest, ExitsOneWithTheMessage) {
  const ConfigurationFile file;
  auto expected = GetParam().mLines;
  std::vector<std::wstring> args;
  switch (GetParam().mArgument) {
    case ConfigurationArgument::None:
      break;
    case ConfigurationArgument::MissingFile:
      args = {L"--config", file.Path().wstring()};
      expected = {
        {"Error",
         "\u26A0\uFE0F ERROR: Configuration file `" + ToUtf8(file.Path().wstring())
           + "` does not exist"}};
      break;
    case ConfigurationArgument::Folder:
      args = {L"--config", file.Path().parent_path().wstring()};
      break;
    case ConfigurationArgument::File:
      file.Write(GetParam().mText);
      args = {L"--config", file.Path().wstring()};
      break;
  }
  const auto result = RunHostToEnd(args);
  EXPECT_EQ(result.mExitCode, 1u);
  EXPECT_EQ(LoggedLines(), expected);
  ExpectNoBlock();
}

INSTANTIATE_TEST_SUITE_P(
  Files,
  HostConfigurationTest,
  testing::Values(
    ConfigurationCase {
      "NotProvided",
      ConfigurationArgument::None,
      {},
      {{"Error", "\u26A0\uFE0F ERROR: Configuration file was not provided"}}},
    ConfigurationCase {"Missing", ConfigurationArgument::MissingFile, {}, {}},
    ConfigurationCase {"Folder", ConfigurationArgument::Folder, {}, {InvalidJson, InvalidConfiguration}},
    ConfigurationCase {
      "Invalid", ConfigurationArgument::File, R"({"overlays": [}])", {InvalidJson, InvalidConfiguration}},
    ConfigurationCase {
      "DuplicateAmongDisabled",
      ConfigurationArgument::File,
      R"({"overlays": [{"id": "a", "enabled": false}, {"id": "b"}, {"id": "a", "enabled": false}]})",
      {Duplicate("a")}},
    ConfigurationCase {
      "TwoEmptyIds", ConfigurationArgument::File, R"({"overlays": [{"uri": "x"}, {"uri": "y"}]})", {Duplicate("")}},
    ConfigurationCase {
      "GuidTakesTheEmptyId",
      ConfigurationArgument::File,
      R"({"overlays": [{"id": "g"}, {"instanceGuid": "g"}]})",
      {Duplicate("g")}}),
  [](const testing::TestParamInfo<ConfigurationCase>& info) { return info.param.mName; });

}// namespace
