/*
 * Tests ScopedTraceActivity against the capture session of the TraceSessionTest fixture. Listen
 * enables a level and keyword, EventsNamed returns the captured events with a given name, and
 * FakeActivityIds reports the thread's current activity id and how many ids were created. The
 * tests expect a start event on construction, carrying file, line, function and any extra fields,
 * and exactly one stop event on leaving scope or on an explicit Stop or StopWithResult, with the
 * previous activity id restored afterwards. The cases cover plain and exceptional exits, result
 * fields, double stops, nesting with log messages, and sessions that are absent or start midway.
 */
#include <gmock/gmock.h>

#include <source_location>
#include <stdexcept>
#include <string>

#include "ScopedTraceActivity.h"
#include "TraceSession.h"
#include "dprint.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using ScopedTraceActivityTest = TraceSessionTest;

constexpr GUID NoActivity {};

TEST_F(ScopedTraceActivityTest, ReturningOperationWritesStartAndPlainStop) {
  // Info level and keyword 1; the descriptors below must show that level (4) and keyword.
  Listen(WINEVENT_LEVEL_INFO, 1);
  GUID activityId {};
  const auto location = std::source_location::current();
  {
    ScopedTraceActivity activity {
      "Traced::Operation()",
      location,
      TraceUInt64 {"ID", 42},
      TraceBool32 {"Moved", true}};
    // Read inside the scope, where the activity is current; after the scope the thread must be
    // back to no activity.
    activityId = FakeActivityIds::Current();
  }
  EXPECT_EQ(FakeActivityIds::Current(), NoActivity);

  const auto events = EventsNamed("Traced::Operation()");
  ASSERT_EQ(events.size(), 2u);
  const auto& start = events[0];
  // Opcode 1 marks the start and opcode 2 the stop, the standard ETW start and stop opcodes.
  EXPECT_EQ(start.mDescriptor.Opcode, 1);
  EXPECT_EQ(start.mDescriptor.Level, 4);
  EXPECT_EQ(start.mDescriptor.Keyword, 1u);
  EXPECT_NE(activityId, NoActivity);
  EXPECT_EQ(start.mActivityId, activityId);
  // The thread ran under no activity before: no parent.
  EXPECT_FALSE(start.mRelatedActivityId);
  EXPECT_THAT(
    start.FieldNames(), ElementsAre("File", "Line", "Function", "ID", "Moved"));
  EXPECT_EQ(start.Field("File").AsAnsiString(), __FILE__);
  EXPECT_EQ(start.Field("Line").mInType, tlg::InUInt32);
  EXPECT_EQ(start.Field("Line").AsUInt32(), location.line());
  // The function name text is implementation-defined, so only the test body's name is required to
  // appear in it.
  EXPECT_THAT(start.Field("Function").AsAnsiString(), HasSubstr("TestBody"));
  EXPECT_EQ(start.Field("ID").mInType, tlg::InUInt64);
  EXPECT_EQ(start.Field("ID").AsUInt64(), 42u);
  EXPECT_EQ(start.Field("Moved").mInType, tlg::InBool32);
  EXPECT_EQ(start.Field("Moved").AsInt32(), 1);

  const auto& stop = events[1];
  EXPECT_EQ(stop.mDescriptor.Opcode, 2);
  EXPECT_EQ(stop.mDescriptor.Level, 4);
  EXPECT_EQ(stop.mDescriptor.Keyword, 1u);
  EXPECT_EQ(stop.mActivityId, activityId);
  EXPECT_FALSE(stop.mRelatedActivityId);
  // A plain stop carries no fields.
  EXPECT_THAT(stop.mFields, IsEmpty());
}

void FailingOperation() {
  ScopedTraceActivity activity {"Failing()", std::source_location::current()};
  throw std::runtime_error("failed");
}

TEST_F(ScopedTraceActivityTest, OperationLeftByAnExceptionRecordsIt) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  EXPECT_THROW(FailingOperation(), std::runtime_error);

  const auto events = EventsNamed("Failing()");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].mDescriptor.Opcode, 2);
  // The stop written during unwinding carries the number of uncaught exceptions, 1 here, instead
  // of a result.
  EXPECT_THAT(events[1].FieldNames(), ElementsAre("UncaughtExceptions"));
  EXPECT_EQ(events[1].Field("UncaughtExceptions").mInType, tlg::InInt32);
  EXPECT_EQ(events[1].Field("UncaughtExceptions").AsInt32(), 1);
  EXPECT_EQ(FakeActivityIds::Current(), NoActivity);
}

TEST_F(ScopedTraceActivityTest, StopWithResultStopsOnce) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  {
    ScopedTraceActivity number {"Number()", std::source_location::current()};
    // StopWithResult writes the stop, so leaving the scope adds nothing and each activity has two
    // events.
    number.StopWithResult(-5);
  }
  {
    ScopedTraceActivity text {"Text()", std::source_location::current()};
    text.StopWithResult("no frame");
  }
  {
    ScopedTraceActivity null {"Null()", std::source_location::current()};
    null.StopWithResult(static_cast<const char*>(nullptr));
  }

  const auto number = EventsNamed("Number()");
  ASSERT_EQ(number.size(), 2u);
  EXPECT_EQ(number[1].mDescriptor.Opcode, 2);
  EXPECT_THAT(number[1].FieldNames(), ElementsAre("Result"));
  EXPECT_EQ(number[1].Field("Result").mInType, tlg::InInt32);
  EXPECT_EQ(number[1].Field("Result").AsInt32(), -5);

  const auto text = EventsNamed("Text()");
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[1].Field("Result").AsAnsiString(), "no frame");

  const auto null = EventsNamed("Null()");
  ASSERT_EQ(null.size(), 2u);
  // A null string is written as a single NUL byte, the same as an empty string.
  EXPECT_EQ(null[1].Field("Result").mValue, std::string(1, '\0'));
}

TEST_F(ScopedTraceActivityTest, ResultDuringUnwindingCarriesNoExceptionCount) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  struct StopsInDestructor {
    ScopedTraceActivity* mActivity;
    // Gives the result while the exception unwinds; the stop must then hold only Result, with no
    // exception count.
    ~StopsInDestructor() {
      mActivity->StopWithResult(3);
    }
  };
  try {
    ScopedTraceActivity activity {"Unwinding()", std::source_location::current()};
    StopsInDestructor stopper {&activity};
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  const auto events = EventsNamed("Unwinding()");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_THAT(events[1].FieldNames(), ElementsAre("Result"));
}

// A second stop of either kind throws logic_error naming the call and writes no event. The first
// stop already restored the outer activity as current.
TEST_F(ScopedTraceActivityTest, SecondStopThrowsAndWritesNothing) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  ScopedTraceActivity outer {"Outer()", std::source_location::current()};
  const auto outerId = FakeActivityIds::Current();
  {
    ScopedTraceActivity stopped {"Stopped()", std::source_location::current()};
    stopped.StopWithResult(1);
    try {
      stopped.Stop();
      FAIL() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Double-stopped in Stop()");
    }
    try {
      stopped.StopWithResult("again");
      FAIL() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Double-stopped in StopWithResult()");
    }
    EXPECT_THROW(stopped.StopWithResult(2), std::logic_error);
    EXPECT_EQ(FakeActivityIds::Current(), outerId);
  }
  {
    ScopedTraceActivity stopped {"Stopped()", std::source_location::current()};
    stopped.Stop();
    EXPECT_THROW(stopped.Stop(), std::logic_error);
  }
  // Two activities: a start and one stop each.
  EXPECT_EQ(EventsNamed("Stopped()").size(), 4u);
  EXPECT_EQ(FakeActivityIds::Current(), outerId);
}

// A nested start names the enclosing activity as its related id, but its stop does not. Each
// dprint message is attributed to whichever activity is current when it is written.
TEST_F(ScopedTraceActivityTest, NestedActivitiesAndMessagesFormATree) {
  Listen(WINEVENT_LEVEL_INFO, 1);
  GUID outerId {};
  GUID innerId {};
  {
    ScopedTraceActivity outer {"Outer()", std::source_location::current()};
    outerId = FakeActivityIds::Current();
    {
      ScopedTraceActivity inner {"Outer()/Step", std::source_location::current()};
      innerId = FakeActivityIds::Current();
      DPrintInfo("inside the step");
    }
    DPrintInfo("after the step");
  }
  DPrintInfo("after the operation");

  const auto inner = EventsNamed("Outer()/Step");
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[0].mActivityId, innerId);
  EXPECT_EQ(inner[0].mRelatedActivityId, outerId);
  EXPECT_EQ(inner[1].mActivityId, innerId);
  EXPECT_FALSE(inner[1].mRelatedActivityId);

  const auto messages = EventsNamed("dprint");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].EffectiveActivityId(), innerId);
  EXPECT_EQ(messages[1].EffectiveActivityId(), outerId);
  EXPECT_EQ(messages[2].EffectiveActivityId(), NoActivity);
}

// With no listener, the activity creates no id, leaves the thread's id alone and writes nothing,
// yet still allows only one stop.
TEST_F(ScopedTraceActivityTest, WithoutSessionOnlyTheEnabledTestRuns) {
  {
    ScopedTraceActivity activity {
      "Quiet()", std::source_location::current(), TraceUInt64 {"ID", 1}};
    EXPECT_EQ(FakeActivityIds::Current(), NoActivity);
    activity.StopWithResult(0);
    EXPECT_THROW(activity.Stop(), std::logic_error);
  }
  EXPECT_EQ(FakeActivityIds::CreatedCount(), 0u);
  EXPECT_EQ(FakeActivityIds::Current(), NoActivity);
  EXPECT_THAT(mCapture.Events(), IsEmpty());
}

// Started before any listener, the activity wrote no start and got no id, so only its stop
// appears, carrying the empty id.
TEST_F(ScopedTraceActivityTest, SessionStartingMidwayGetsAStopWithoutId) {
  ScopedTraceActivity activity {"Midway()", std::source_location::current()};
  Listen(WINEVENT_LEVEL_INFO, 1);
  activity.Stop();

  const auto events = EventsNamed("Midway()");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mDescriptor.Opcode, 2);
  EXPECT_EQ(events[0].mActivityId, NoActivity);
  EXPECT_EQ(FakeActivityIds::Current(), NoActivity);
}

}// namespace
