/*
 * Checks, through a trace-session fixture that captures events, that each dprint call writes one
 * "dprint" TraceLogging event with a fixed descriptor and field layout, that sessions filter it by
 * level and keyword, and that long messages are cut for the event alone.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TextConversion.h"
#include "TraceSession.h"
#include "dprint.h"

using namespace std::string_literals;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;

namespace {

using DPrintEventTest = TraceSessionTest;

TEST_F(DPrintEventTest, WarningIsOneSelfDescribingEvent) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  DPrintWarning("Bad {}", 5);

  const auto events = mCapture.Events();
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0];
  EXPECT_EQ(event.mProvider, gTraceProvider);
  // The descriptor level is always informational, whatever the message's level; the message's
  // level travels only in the "Level" field.
  EXPECT_EQ(event.mDescriptor.Level, 4);
  EXPECT_EQ(event.mDescriptor.Keyword, 1u);
  EXPECT_EQ(event.mDescriptor.Opcode, 0);
  EXPECT_EQ(event.mDescriptor.Channel, 11);
  // ETW stamps the thread's activity on it.
  EXPECT_FALSE(event.mActivityId);
  EXPECT_FALSE(event.mRelatedActivityId);
  EXPECT_EQ(event.mProviderTraits, "\x12\x00" "CorvaneVR.Tests\0"s);
  // In-types: 2 ANSI string, 7 INT32, 22 counted UTF-16 string.
  EXPECT_EQ(
    event.mMetadata,
    "\x30\x00"
    "\x00"
    "dprint\0"
    "File\0\x02"
    "Line\0\x07"
    "Function\0\x02"
    "Level\0\x16"
    "Message\0\x16"s);

  // Only the ending is checked, because __FILE__ carries the build's own source path.
  EXPECT_THAT(event.Field("File").AsAnsiString(), EndsWith("dprint.cpp"));
  EXPECT_GT(event.Field("Line").AsInt32(), 0);
  EXPECT_EQ(
    event.Field("Function").AsAnsiString(),
    "`anonymous-namespace'::WriteToDebugStream");
  EXPECT_EQ(event.Field("Level").AsWideString(), L"Warning");
  EXPECT_EQ(
    event.Field("Message").AsWideString(), L"\u26A0\uFE0F WARNING: Bad 5");
}

TEST_F(DPrintEventTest, EveryMessageLevelIsAnInformationalEvent) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  DPrintVerbose("v");
  DPrintInfo(L"i");
  DPrintError("e");
  // 9 lies outside LevelNames, so LevelName returns an empty name, yet the event is still written.
  dprint(static_cast<LogLevel>(9), std::string_view {"n"});

  std::vector<std::wstring> levels;
  for (const auto& event: EventsNamed("dprint")) {
    EXPECT_EQ(event.mDescriptor.Level, 4);
    levels.push_back(event.Field("Level").AsWideString());
  }
  EXPECT_THAT(levels, ElementsAre(L"Verbose", L"Info", L"Error", L""));
}

TEST_F(DPrintEventTest, NotWrittenForSessionsThatDoNotAdmitIt) {
  // The event is written at the informational level with keyword 1, so a session at warning level
  // refuses it, and so does a verbose session listening for keyword 2.
  Listen(WINEVENT_LEVEL_WARNING, 1);
  DPrintError("below the session's level");
  Listen(WINEVENT_LEVEL_VERBOSE, 2);
  DPrintError("other keyword");
  EXPECT_THAT(mCapture.Events(), IsEmpty());
}

// What ETW counts besides the bytes handed to it: the event header (80
// bytes) and what a session may add (a 192-frame stack, the user's SID,
// keys: about 1.7 KB).
constexpr size_t HeaderAndSessionData = 2'048;
constexpr size_t MaxEventSize = 65'535;
constexpr size_t MaxMessage = DPrintDetail::MaxEventMessageLength;

// These are the bytes dprint hands to ETW; the header and session data come on top of them.
size_t EventSize(const CapturedEvent& event) {
  return event.mProviderTraits.size() + event.mMetadata.size() + event.mPayload.size();
}

TEST_F(DPrintEventTest, LongMessageIsCutSoTheEventFits) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  const struct {
    size_t length;
    size_t written;
  } cases[] = {
    {MaxMessage - 1, MaxMessage - 1},
    {MaxMessage, MaxMessage},
    {MaxMessage + 1, MaxMessage},
    {100'000, MaxMessage},
  };
  for (const auto& c: cases) {
    mCapture.Clear();
    dprint(LogLevel::Warning, std::wstring(c.length, L'x'));
    const auto events = EventsNamed("dprint");
    ASSERT_EQ(events.size(), 1u) << c.length;
    EXPECT_EQ(events[0].Field("Message").AsWideString(), std::wstring(c.written, L'x'));
    EXPECT_LE(EventSize(events[0]) + HeaderAndSessionData, MaxEventSize) << c.length;
  }
}

TEST_F(DPrintEventTest, CutKeepsSurrogatePairsWhole) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  // In the first message the emoji's high surrogate falls at index MaxMessage - 1, so the cut
  // steps back one and keeps only head. In the second message 'y' sits there instead, so the cut
  // at MaxMessage keeps it.
  const std::wstring head(MaxMessage - 1, L'x');
  dprint(LogLevel::Info, head + L"\U0001F600" + L"tail");
  dprint(LogLevel::Info, head + L"y\U0001F600");

  const auto events = EventsNamed("dprint");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Field("Message").AsWideString(), head);
  EXPECT_EQ(events[1].Field("Message").AsWideString(), head + L"y");
}

TEST_F(DPrintEventTest, LogFileKeepsTheWholeMessage) {
  // The process id in the name keeps concurrent test processes from sharing a file.
  const auto path = std::filesystem::temp_directory_path()
    / (L"corvane-dprint-" + std::to_wstring(GetCurrentProcessId()) + L".log");
  OpenLogFile(LogLevel::Verbose, path);
  const std::wstring message(MaxMessage + 100, L'x');
  dprint(LogLevel::Info, message);
  CloseLogFile();

  std::ifstream file {path, std::ios::binary};
  const std::string content {std::istreambuf_iterator<char> {file}, {}};
  file.close();
  std::filesystem::remove(path);
  // The log file is written in UTF-8, and the whole message, 100 characters past the event limit,
  // follows the level name.
  EXPECT_THAT(content, testing::HasSubstr("] [Info] " + ToUtf8(message) + "\n"));
}

}// namespace
