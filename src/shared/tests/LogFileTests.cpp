/*
 * Tests the process-wide log file. Each test opens the file with OpenLogFile or
 * OpenLogFileFromRegistry, writes through the dprint family, closes it, and parses the result with
 * ReadLogLines, which splits each line into time, level and text and fails on any line of another
 * shape. Every file starts with two header lines: ExpectHeaderLines checks them, and MessageTexts
 * and MessageLevels skip them. The LogFileTest fixture gives each test its own folder and registry
 * value name and closes the log in its destructor, so a failing test does not leave the file open
 * for the next one. Tests about debugger output or a second process run a named child under a
 * debugger and compare the strings it emitted.
 */
#include <gmock/gmock.h>

#include <wil/result.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DebuggedProcess.h"
#include "ImportReplacement.h"
#include "LogLine.h"
#include "TextConversion.h"
#include "Version.h"
#include "dprint.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// Key under HKEY_CURRENT_USER that holds the level values; each test writes its own value name
// below it.
constexpr wchar_t RegistryKey[] = L"Software\\Quorvath\\Corvane VR";

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps every byte as written, so \r characters reach the line parser unchanged.
  std::ifstream file {path, std::ios::binary};
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Every line of a log file, split into its bracketed UTC time, its
// bracketed level name and its text; a line of another shape fails the test.
std::vector<LogLine> ReadLogLines(const std::filesystem::path& path) {
  const auto content = ReadFile(path);
  std::vector<LogLine> lines;
  size_t start = 0;
  // Every line must end in a line feed. A trailing part without one fails the test, and an empty
  // file gives no lines.
  while (start < content.size()) {
    const auto end = content.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line without a line feed";
      break;
    }
    const auto line = content.substr(start, end - start);
    auto parsed = ParseLogLine(line);
    if (!parsed) {
      ADD_FAILURE() << "unexpected line: " << line;
      break;
    }
    lines.push_back(std::move(*parsed));
    start = end + 1;
  }
  return lines;
}

// The log files' text after the two header lines.
std::vector<std::string> MessageTexts(const std::vector<LogLine>& lines) {
  std::vector<std::string> texts;
  // Starts at index 2 to skip the two header lines; a list with fewer lines gives an empty result.
  for (size_t i = 2; i < lines.size(); ++i) {
    texts.push_back(lines[i].mText);
  }
  return texts;
}

std::vector<std::string> MessageLevels(const std::vector<LogLine>& lines) {
  std::vector<std::string> levels;
  for (size_t i = 2; i < lines.size(); ++i) {
    levels.push_back(lines[i].mLevel);
  }
  return levels;
}

// The current UTC time in the log's layout, to bracket the times of lines.
std::string UtcNow() {
  FILETIME now {};
  GetSystemTimePreciseAsFileTime(&now);
  SYSTEMTIME utc {};
  FileTimeToSystemTime(&now, &utc);
  // The fraction is the FILETIME's 100 ns ticks within the current second; for example, ticks
  // ending in 1234567 give .1234567, the seven digits the header pattern expects.
  const auto ticks
    = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Every field is zero padded, so these strings order correctly when compared as text against the
  // times in the lines.
  return fmt::format(
    "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:07}",
    utc.wYear,
    utc.wMonth,
    utc.wDay,
    utc.wHour,
    utc.wMinute,
    utc.wSecond,
    ticks % 10'000'000);
}

void ExpectHeaderLines(const std::vector<LogLine>& lines) {
  // ASSERT in a void helper only returns from the helper; the calling test goes on.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].mLevel, "Info");
  // Static, so the pattern is compiled once for all tests.
  static const std::regex localTimeLine {
    R"(Starting log file\. Timestamps are in UTC; local time is )"
    R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{7} .+)"};
  EXPECT_TRUE(std::regex_match(lines[0].mText, localTimeLine)) << lines[0].mText;
  EXPECT_EQ(lines[1].mLevel, "Info");
  // The second header gives the release name, the version string and the running program's path
  // converted to UTF-8.
  EXPECT_EQ(
    lines[1].mText,
    fmt::format(
      "Corvane VR {} ({}): {}", Version::ReleaseName, Version::String, ToUtf8(TestProgramPath())));
}

// A folder of its own for each test's log files, and a registry value name
// of its own, so that tests running in parallel do not meet.
class LogFileTest : public testing::Test {
 protected:
  LogFileTest() {
    static std::atomic<int> counter;
    // The process id and a counter keep the folder and value name apart across parallel test
    // processes and across tests in one process.
    const auto unique = fmt::format(L"{}-{}", GetCurrentProcessId(), ++counter);
    mFolder = std::filesystem::temp_directory_path()
      / (L"corvane-logging-" + unique);
    std::filesystem::create_directories(mFolder);
    mValueName = L"LogLevel-corvane_logging_tests-" + unique;
  }

  ~LogFileTest() override {
    // Closing first releases the file handle, so remove_all can delete the folder.
    CloseLogFile();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RegistryKey, mValueName.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  std::filesystem::path Path(const wchar_t* name) const {
    return mFolder / name;
  }

  void SetRegistryValue(DWORD type, const void* data, DWORD size) {
    HKEY key {};
    // A failed key creation returns from this helper only, skipping the write but not the test
    // body.
    ASSERT_EQ(
      RegCreateKeyExW(
        HKEY_CURRENT_USER,
        RegistryKey,
        0,
        nullptr,
        0,
        KEY_SET_VALUE,
        nullptr,
        &key,
        nullptr),
      ERROR_SUCCESS);
    EXPECT_EQ(
      RegSetValueExW(
        key, mValueName.c_str(), 0, type, static_cast<const BYTE*>(data), size),
      ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::filesystem::path mFolder;
  std::wstring mValueName;
};

struct RegistryLevelCase {
  const char* mDescription;
  // Absent means no value is written, so the default level passed to OpenLogFileFromRegistry
  // applies.
  std::optional<DWORD> mValue;
  std::vector<std::string> mLevelsInFile;
};

void PrintTo(const RegistryLevelCase& c, std::ostream* out) {
  *out << c.mDescription;
}

class RegistryLevelTest
  : public LogFileTest,
    public testing::WithParamInterface<RegistryLevelCase> {};

TEST_P(RegistryLevelTest, SetsTheFilesMinimumLevel) {
  if (const auto value = GetParam().mValue) {
    // Writes the DWORD's 4 bytes.
    SetRegistryValue(REG_DWORD, &*value, sizeof(*value));
  }
  const auto path = Path(L"levels.log");
  // Info is the fallback level, used only when the value is absent.
  OpenLogFileFromRegistry(mValueName, LogLevel::Info, path);
  // One message per level from Verbose to Error; the file keeps those at or above the minimum.
  DPrintVerbose("verbose {}", 0);
  DPrintInfo("info {}", 1);
  DPrintWarning("warning {}", 2);
  DPrintError("error {}", 3);
  CloseLogFile();

  const auto lines = ReadLogLines(path);
  ExpectHeaderLines(lines);
  EXPECT_THAT(MessageLevels(lines), ElementsAreArray(GetParam().mLevelsInFile));
}

// The cases show the numbering Verbose 0, Info 1, Warning 2, Error 3. Three keeps only Error, and
// Four drops every message while still writing the two headers.
INSTANTIATE_TEST_SUITE_P(
  Values,
  RegistryLevelTest,
  testing::Values(
    RegistryLevelCase {"Absent", std::nullopt, {"Info", "Warning", "Error"}},
    RegistryLevelCase {"Zero", 0, {"Verbose", "Info", "Warning", "Error"}},
    RegistryLevelCase {"Three", 3, {"Error"}},
    RegistryLevelCase {"Four", 4, {}},
    // Taken as a signed level: below every message's level.
    RegistryLevelCase {
      "AllBitsSet", 0xFFFFFFFF, {"Verbose", "Info", "Warning", "Error"}}),
  [](const auto& info) { return std::string {info.param.mDescription}; });

TEST_F(LogFileTest, StringRegistryValueThrows) {
  const wchar_t text[] = L"2";
  // The array's size counts the terminating null, so 4 bytes are written; the text is a valid
  // level, but the type is still rejected.
  SetRegistryValue(REG_SZ, text, sizeof(text));
  const auto path = Path(L"string.log");
  try {
    OpenLogFileFromRegistry(mValueName, LogLevel::Info, path);
    FAIL() << "no exception";
  } catch (const wil::ResultException& e) {
    EXPECT_EQ(e.GetErrorCode(), HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE));
  }
  // The type check happens before the file is opened, so no file appears.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LogFileTest, MessagesReachTheFileAsUtf8WithTheirLevelPrefix) {
  const auto path = Path(L"texts.log");
  OpenLogFile(LogLevel::Verbose, path);
  DPrintVerbose("Gr\u00FC\u00DFe {}", "aus M\u00FCnchen");
  // {:#010x} of 32 pads to ten characters including the 0x prefix, giving 0x00000020.
  DPrintInfo("info {:#010x}", 32u);
  DPrintInfo(L"wide info {}", L"\u00FC");
  DPrintWarning(L"wide warning {}", 7);
  // {:>4} right-aligns x in four columns: three spaces and then x.
  DPrintError("error {:>4}", "x");
  dprint(LogLevel::Info, std::string_view {"plain narrow"});
  dprint(LogLevel::Warning, std::wstring_view {L"plain wide"});
  CloseLogFile();

  const auto lines = ReadLogLines(path);
  ExpectHeaderLines(lines);
  // Prefixes depend on the call: none for Verbose or plain dprint, an info sign for DPrintInfo,
  // and a warning sign with WARNING: or ERROR: for the other two.
  EXPECT_THAT(
    MessageTexts(lines),
    ElementsAre(
      "Gr\u00FC\u00DFe aus M\u00FCnchen",
      "\u2139\uFE0F info 0x00000020",
      "\u2139\uFE0F wide info \u00FC",
      "\u26A0\uFE0F WARNING: wide warning 7",
      "\u26A0\uFE0F ERROR: error    x",
      "plain narrow",
      "plain wide"));
  EXPECT_THAT(
    MessageLevels(lines),
    ElementsAre("Verbose", "Info", "Info", "Warning", "Error", "Info", "Warning"));
}

TEST_F(LogFileTest, LevelOutsideTheTableHasNoNameButIsCompared) {
  const auto path = Path(L"range.log");
  OpenLogFile(LogLevel::Error, path);
  // 7 lies beyond the named levels, so its line carries an empty level name but still passes the
  // Error minimum; -1 compares below Error and is dropped, leaving two headers and one message.
  dprint(static_cast<LogLevel>(7), std::string_view {"seven"});
  dprint(static_cast<LogLevel>(-1), std::string_view {"negative"});
  CloseLogFile();

  const auto lines = ReadLogLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].mLevel, "");
  EXPECT_EQ(lines[2].mText, "seven");
}

TEST_F(LogFileTest, SecondOpenReplacesTheFile) {
  const auto first = Path(L"first.log");
  const auto second = Path(L"second.log");
  OpenLogFile(LogLevel::Info, first);
  DPrintInfo("into the first");
  // Opening again closes the first file and applies the new minimum, so the Info message that
  // follows is dropped.
  OpenLogFile(LogLevel::Warning, second);
  DPrintInfo("below the second's level");
  DPrintWarning("into the second");
  CloseLogFile();
  // Closing again, without a file, does nothing.
  CloseLogFile();

  const auto firstLines = ReadLogLines(first);
  ExpectHeaderLines(firstLines);
  EXPECT_THAT(MessageTexts(firstLines), ElementsAre("\u2139\uFE0F into the first"));
  const auto secondLines = ReadLogLines(second);
  ExpectHeaderLines(secondLines);
  EXPECT_THAT(
    MessageTexts(secondLines), ElementsAre("\u26A0\uFE0F WARNING: into the second"));
  // The first file's handle was closed: nothing holds it any more.
  const HANDLE exclusive = CreateFileW(
    first.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

TEST_F(LogFileTest, OpenTruncatesAnExistingFile) {
  const auto path = Path(L"again.log");
  OpenLogFile(LogLevel::Info, path);
  DPrintInfo("from the previous run");
  CloseLogFile();
  // The default opening truncates, so only the new headers remain.
  OpenLogFile(LogLevel::Info, path);
  CloseLogFile();

  const auto lines = ReadLogLines(path);
  ExpectHeaderLines(lines);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(LogFileTest, AppendKeepsTheLinesOfTheFile) {
  const auto path = Path(L"appended.log");
  OpenLogFile(LogLevel::Info, path);
  DPrintInfo("from the previous run");
  CloseLogFile();
  // Append writes a fresh pair of headers after the old content. MessageTexts skips only the first
  // pair, which is why the second pair shows up among the texts.
  OpenLogFile(LogLevel::Info, path, LogFileOpening::Append);
  DPrintInfo("from this run");
  CloseLogFile();

  const auto lines = ReadLogLines(path);
  ExpectHeaderLines(lines);
  EXPECT_THAT(
    MessageTexts(lines),
    ElementsAre(
      "\u2139\uFE0F from the previous run",
      StartsWith("Starting log file. "),
      StartsWith("Corvane VR "),
      "\u2139\uFE0F from this run"));
}

TEST_F(LogFileTest, LinesAreReadableWhileTheFileIsOpen) {
  const auto path = Path(L"open.log");
  OpenLogFile(LogLevel::Info, path);
  DPrintInfo("before the reader");
  // Each line is written through at once; a reader may share the file.
  const auto lines = ReadLogLines(path);
  ExpectHeaderLines(lines);
  EXPECT_THAT(MessageTexts(lines), ElementsAre("\u2139\uFE0F before the reader"));
}

// Frees of blocks that the heap does not hold: freed already, or never
// handed out. They are counted instead of done.
std::atomic<int> gForeignFrees {0};
// The import's original free, filled in once the replacement is installed.
decltype(&free) gFree {nullptr};

void __cdecl CheckedFree(void* block) {
  // A size of -1 from _msize marks a block the heap does not hold; such a free is counted and
  // skipped, while every other free, null included, goes to the original.
  if (block && _msize(block) == static_cast<size_t>(-1)) {
    ++gForeignFrees;
    return;
  }
  gFree(block);
}

// Every thread of a game or of the host may log; its end must leave the
// heap whole.
TEST_F(LogFileTest, ThreadsThatLoggedEndWithoutFreeingForeignMemory) {
  OpenLogFile(LogLevel::Info, Path(L"threads.log"));
  // Routes the executable's import of free to CheckedFree for as long as this object lives.
  const ImportReplacement free {
    GetModuleHandleW(nullptr), "free", reinterpret_cast<void*>(&CheckedFree)};
  gFree = free.Original<decltype(&::free)>();
  ASSERT_NE(gFree, nullptr);
  // Each thread logs once and is joined, so anything freed at its exit is counted before the
  // check.
  for (int i = 0; i < 8; ++i) {
    // Longer than any buffer kept inside a string object.
    std::thread {[i] { DPrintInfo("thread {} {:x<100}", i, ""); }}.join();
  }
  EXPECT_EQ(gForeignFrees, 0);
  CloseLogFile();
  // Eight messages after the headers, one per thread.
  EXPECT_EQ(MessageTexts(ReadLogLines(Path(L"threads.log"))).size(), 8u);
}

// Logs at Info to the path given as argument 0, so the verbose message must reach the debugger but
// not the file.
CORVANE_TEST_CHILD(LogWarningAndVerbose) {
  OpenLogFile(LogLevel::Info, args.at(0));
  DPrintWarning("Bad {}", 5);
  DPrintVerbose("quiet {}", "verbose");
  CloseLogFile();
  return 0;
}

TEST_F(LogFileTest, WarningLineInTheFileAndAtTheDebugger) {
  const auto path = Path(L"warning.log");
  // Times taken before and after the child bracket every line's time, compared as text.
  const auto before = UtcNow();
  const auto child = RunDebuggedChild("LogWarningAndVerbose", {path.wstring()});
  const auto after = UtcNow();
  ASSERT_EQ(child.mExitCode, 0u);

  // The debugger sees every level, and no header line.
  EXPECT_THAT(
    child.mDebugStrings,
    ElementsAre(
      AsDebuggerText(L"[Warning] \u26A0\uFE0F WARNING: Bad 5\n"),
      AsDebuggerText(L"[Verbose] quiet verbose\n")));

  const auto lines = ReadLogLines(path);
  ExpectHeaderLines(lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].mLevel, "Warning");
  EXPECT_EQ(lines[2].mText, "\u26A0\uFE0F WARNING: Bad 5");
  for (const auto& line: lines) {
    EXPECT_LE(before, line.mTime);
    EXPECT_LE(line.mTime, after);
  }
}

CORVANE_TEST_CHILD(OpenHeldLogFile) {
  OpenLogFile(LogLevel::Info, args.at(0));
  DPrintInfo("from the second process");
  CloseLogFile();
  return 0;
}

TEST_F(LogFileTest, SecondProcessCannotTakeAHeldLogFile) {
  const auto path = Path(L"held.log");
  OpenLogFile(LogLevel::Info, path);
  DPrintInfo("held by the first");

  // While this process holds the file, the child's open must fail with a warning to the debugger
  // showing the path and error code, and the child's later message must still reach the debugger.
  const auto child = RunDebuggedChild("OpenHeldLogFile", {path.wstring()});
  ASSERT_EQ(child.mExitCode, 0u);
  EXPECT_THAT(
    child.mDebugStrings,
    ElementsAre(
      AsDebuggerText(
        L"[Warning] \u26A0\uFE0F WARNING: Failed to open log file `"
        + path.wstring() + L"`: 0x00000020\n"),
      AsDebuggerText(L"[Info] \u2139\uFE0F from the second process\n")));

  // The first process's file stays usable after the child's failed open, and none of the child's
  // text reaches it.
  DPrintInfo("still the first's");
  CloseLogFile();
  const auto lines = ReadLogLines(path);
  ExpectHeaderLines(lines);
  EXPECT_THAT(
    MessageTexts(lines),
    ElementsAre(
      "\u2139\uFE0F held by the first", "\u2139\uFE0F still the first's"));
  EXPECT_THAT(ReadFile(path), Not(HasSubstr("second process")));
}

}// namespace
