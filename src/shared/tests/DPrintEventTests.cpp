#include <gmock/gmock.h>

#include <string>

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
  dprint(static_cast<LogLevel>(9), std::string_view {"n"});

  std::vector<std::wstring> levels;
  for (const auto& event: EventsNamed("dprint")) {
    EXPECT_EQ(event.mDescriptor.Level, 4);
    levels.push_back(event.Field("Level").AsWideString());
  }
  EXPECT_THAT(levels, ElementsAre(L"Verbose", L"Info", L"Error", L""));
}

TEST_F(DPrintEventTest, NotWrittenForSessionsThatDoNotAdmitIt) {
  Listen(WINEVENT_LEVEL_WARNING, 1);
  DPrintError("below the session's level");
  Listen(WINEVENT_LEVEL_VERBOSE, 2);
  DPrintError("other keyword");
  EXPECT_THAT(mCapture.Events(), IsEmpty());
}

}// namespace
