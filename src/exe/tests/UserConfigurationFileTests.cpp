/*
 * Tests the user configuration's file path: saving through a text buffer to a file, loading with
 * LoadUserConfiguration, and the one logged Warning per failed load. Each test gets its own
 * temporary folder from the fixture, writes raw bytes or a saved configuration into it, then loads
 * and compares the result with the record or with WriteText's in-memory text. A long test damages
 * a valid text thousands of times and checks that the file loader and the in-memory parser agree
 * and that anything loaded writes and reads back to the same text.
 */
#include <gmock/gmock.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "LogCapture.h"
#include "TextConversion.h"
#include "UserConfiguration.h"
#include "UserConfigurationTestSupport.h"

namespace {

using UserConfiguration::FadeOut;
using Line = LogCapture::Line;
using UserConfiguration::Overlay;
using UserConfiguration::TopLevel;

namespace fs = std::filesystem;

// Every failed load in these tests must log exactly this one line; LogCapture compares level and
// text.
const Line InvalidJsonWarning {"Warning", "\u26A0\uFE0F WARNING: Invalid JSON file"};

class UserConfigurationFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counter separates fixtures within one run, and the process id separates test programs
    // that run at the same time.
    static std::atomic<int> counter;
    mFolder = fs::temp_directory_path()
      / (L"corvane-config-" + std::to_wstring(GetCurrentProcessId()) + L"-"
         + std::to_wstring(counter++));
    fs::create_directories(mFolder);
  }

  void TearDown() override {
    std::error_code ignored;
    // Errors are ignored so that a file still held open cannot fail the test in its teardown.
    fs::remove_all(mFolder, ignored);
  }

  fs::path WriteBytes(const std::string& bytes, const wchar_t* name = L"config.json") {
    const auto path = mFolder / name;
    // Binary mode writes the bytes exactly, with no line-end translation, and trunc drops whatever
    // a previous write left in the file.
    std::ofstream file {path, std::ios::binary | std::ios::trunc};
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Saves as the host does: the text into a buffer, then to the file.
  static glz::error_ctx Save(const TopLevel& config, const fs::path& path) {
    std::string buffer;
    return glz::write_file_json<UserConfiguration::WriteOptions>(
      config, ToUtf8(path.native()), buffer);
  }

  static std::string ReadBytes(const fs::path& path) {
    std::ifstream file {path, std::ios::binary};
    // Reads every byte in binary mode, so that any carriage returns in the file are kept for
    // comparison.
    return {std::istreambuf_iterator<char> {file}, {}};
  }

  fs::path mFolder;
};

// Only overlay 1 sets instanceGuid and fadeOut, so the saved text holds these optional members
// both present and absent; the quotes in each uri must survive writing and reading.
TopLevel SampleConfiguration() {
  TopLevel config {};
  config.forceDemoMode = true;
  config.resolutionScale = 1.5f;
  config.chromiumFrameRateLimit = 90;
  for (int i = 0; i < 3; ++i) {
    Overlay overlay {};
    overlay.id = "page-" + std::to_string(i);
    overlay.uri = "http://localhost:8080/overlay/" + std::to_string(i) + "?x=\"q\"";
    overlay.pose.position = {0.25f * i, 1.2f, -0.8f};
    overlay.pose.orientation = {0.1f, -0.3f, 0};
    overlay.alpha = 0.9f;
    overlay.curvatureRY = 2.5e-7f;
    if (i == 1) {
      overlay.instanceGuid = "guid-1";
      overlay.fadeOut = FadeOut {0.2f, 0.6f, 0.1f};
    }
    config.overlays.push_back(overlay);
  }
  return config;
}

TEST_F(UserConfigurationFileTest, SavedFileHasCrLfLineEndsAndLoadsBack) {
  const auto config = SampleConfiguration();
  const auto path = mFolder / L"saved.json";
  ASSERT_EQ(Save(config, path), glz::error_code::none);

  // The expected file is the in-memory text with a carriage return put before each line feed.
  std::string expected;
  for (const char c: WriteText(config)) {
    if (c == '\n') {
      expected += '\r';
    }
    expected += c;
  }
  const auto bytes = ReadBytes(path);
  EXPECT_EQ(bytes, expected);
  // The file ends at its closing brace, with no line end after it.
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\r\n}");

  const auto loaded = LoadUserConfiguration(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, config);
}

TEST_F(UserConfigurationFileTest, SaveTruncatesLongerFile) {
  // 100,000 spaces are far longer than any saved text, so a save that did not truncate would leave
  // them in the file.
  const auto path = WriteBytes(std::string(100'000, ' '));
  ASSERT_EQ(Save(TopLevel {}, path), glz::error_code::none);
  // The file size is the text size plus one carriage return for each line feed, so 19 is the
  // number of line feeds in the default record's text.
  EXPECT_EQ(ReadBytes(path).size(), WriteText(TopLevel {}).size() + 19);
}

TEST_F(UserConfigurationFileTest, LoadsLineFeedFile) {
  // The text is written with line feeds only, so loading accepts both kinds of line ends.
  const auto loaded = LoadUserConfiguration(WriteBytes(WriteText(SampleConfiguration())));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, SampleConfiguration());
}

TEST_F(UserConfigurationFileTest, PathOutsideAsciiNamesTheSameFile) {
  const auto path = mFolder / L"Konfiguration \u00e9\u65e5\u672c \U0001F600.json";
  ASSERT_EQ(Save(SampleConfiguration(), path), glz::error_code::none);
  // Save hands the path over as UTF-8 while the check and the load use the wide path, so they pass
  // only if both name the same file.
  EXPECT_TRUE(fs::exists(path));
  const auto loaded = LoadUserConfiguration(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, SampleConfiguration());
}

TEST_F(UserConfigurationFileTest, FileThatCannotBeOpenedForWriting) {
  const auto missingFolder = mFolder / L"missing" / L"config.json";
  const auto inMissingFolder = Save(TopLevel {}, missingFolder);
  EXPECT_TRUE(inMissingFolder);
  EXPECT_EQ(inMissingFolder, glz::error_code::file_open_failure);
  EXPECT_EQ(glz::format_error(inMissingFolder), "file_open_failure");
  // The failed save creates neither the folder nor the file.
  EXPECT_FALSE(fs::exists(missingFolder));
  // A path that names a folder cannot be opened for writing either.
  EXPECT_EQ(Save(TopLevel {}, mFolder), glz::error_code::file_open_failure);
}

TEST_F(UserConfigurationFileTest, EachFailureLogsOneWarningAndGivesNoConfiguration) {
  // The paths cover a missing file, a folder, and files whose bytes are not an acceptable
  // configuration.
  const fs::path failing[] = {
    mFolder / L"missing.json",
    mFolder,
    WriteBytes("", L"empty.json"),
    WriteBytes(" \r\n\t", L"blanks.json"),
    WriteBytes("\xEF\xBB\xBF{}", L"bom.json"),
    WriteBytes("{\"openxr\": {\"enabled\": true},}", L"comma.json"),
  };
  for (const auto& path: failing) {
    // A fresh capture for each path, so each failure must log exactly one warning of its own.
    LogCapture log;
    EXPECT_FALSE(LoadUserConfiguration(path)) << path;
    EXPECT_THAT(log.Lines(), testing::ElementsAre(InvalidJsonWarning)) << path;
  }
}

TEST_F(UserConfigurationFileTest, SuccessLogsNothing) {
  LogCapture log;
  EXPECT_TRUE(LoadUserConfiguration(WriteBytes("{}")));
  EXPECT_THAT(log.Lines(), testing::IsEmpty());
}

TEST_F(UserConfigurationFileTest, FileLockedByAnotherWriterGivesNoConfiguration) {
  const auto path = WriteBytes("{}");
  // Share mode 0 refuses every other open until the handle is closed.
  const HANDLE exclusive = CreateFileW(
    path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(LoadUserConfiguration(path));
  CloseHandle(exclusive);
  // Once the handle is closed the same file loads, so the earlier failure came from the lock
  // alone.
  EXPECT_TRUE(LoadUserConfiguration(path));
}

// Thousands of damaged copies of a valid file: each loads or fails cleanly,
// and whatever loads is written and read again unchanged.
TEST_F(UserConfigurationFileTest, DamagedFilesLoadOrFailWithoutCrashing) {
  const std::string valid = WriteText(SampleConfiguration());
  // No part of an object short of its closing brace is a configuration.
  for (size_t length = 0; length < valid.size(); length += 3) {
    TopLevel parsed {};
    EXPECT_NE(glz::read_json(parsed, valid.substr(0, length)), glz::error_code::none) << length;
  }
  {
    LogCapture log;
    EXPECT_FALSE(LoadUserConfiguration(WriteBytes(valid.substr(0, valid.size() / 2))));
    EXPECT_THAT(log.Lines(), testing::ElementsAre(InvalidJsonWarning));
  }

  std::vector<std::string> damaged;
  static constexpr std::string_view tokens = "{}[],:\"\\ -+.eE0123456789tfnul\x01\xff";
  // A fixed seed gives the same damaged copies on every run, so a failure can be repeated.
  std::mt19937 random {20240611};
  // The range is 0 to size − 1, which wraps on an empty text; the edit loop stops on an empty text
  // before this is called.
  const auto position = [&](const std::string& text) {
    return std::uniform_int_distribution<size_t> {0, text.size() - 1}(random);
  };
  const auto token = [&] {
    return tokens[std::uniform_int_distribution<size_t> {0, tokens.size() - 1}(random)];
  };
  for (int i = 0; i < 3000; ++i) {
    auto text = valid;
    // One, two or three edits per copy, in turn.
    const int edits = 1 + i % 3;
    for (int edit = 0; edit < edits && !text.empty(); ++edit) {
      const auto at = position(text);
      switch (random() % 5) {
        case 0:
          text[at] = token();
          break;
        case 1:
          text[at] = static_cast<char>(random());
          break;
        case 2:
          text.insert(at, 1, token());
          break;
        case 3:
          // Erases one to eight bytes, clamped at the end of the text.
          text.erase(at, std::min<size_t>(text.size() - at, 1 + random() % 8));
          break;
        case 4: {
          const auto from = position(text);
          // Copies a slice of up to 40 bytes from elsewhere in the text; substr stops at its end.
          text.insert(at, text.substr(from, 1 + random() % 40));
          break;
        }
      }
    }
    damaged.push_back(std::move(text));
  }

  // Every copy is parsed in memory; file operations are slow under Wine, so
  // only every eighth goes through a file as well.
  const auto path = mFolder / L"damaged.json";
  LogCapture log;
  size_t failedFileLoads = 0;
  size_t loadedCount = 0;
  for (size_t i = 0; i < damaged.size(); ++i) {
    const auto& text = damaged[i];
    TopLevel parsed {};
    const bool valid = glz::read_json(parsed, text) == glz::error_code::none;
    // Indices 0, 8, …, 2992 send 375 of the 3000 copies through a file.
    if (i % 8 == 0) {
      // The file gives what its text gives, and each failure logs once.
      WriteBytes(text, L"damaged.json");
      const auto loaded = LoadUserConfiguration(path);
      ASSERT_EQ(loaded.has_value(), valid) << text;
      // Only file loads log, so the expected number of warnings is the number of failed file
      // loads.
      failedFileLoads += loaded ? 0 : 1;
      if (loaded) {
        ASSERT_EQ(*loaded, parsed) << text;
      }
    }
    if (!valid) {
      continue;
    }
    ++loadedCount;
    const auto written = WriteText(parsed);
    TopLevel reloaded {};
    ASSERT_EQ(glz::read_json(reloaded, written), glz::error_code::none) << text;
    // Writing the reloaded record must give the same text again: one write reaches a text that
    // reads back to itself.
    ASSERT_EQ(WriteText(reloaded), written) << text;
  }
  EXPECT_EQ(log.Lines(), std::vector<Line>(failedFileLoads, InvalidJsonWarning));
  // Damage in string contents and numbers still leaves loadable files.
  EXPECT_GT(loadedCount, 0u);
  // At least one copy must fail, so the damage is shown to reach the syntax as well.
  EXPECT_LT(loadedCount, damaged.size());
}

}// namespace
