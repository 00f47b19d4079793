/*
 * Tests the provider header end to end. It checks name-hash GUIDs against known values and the
 * traits a definition lays down. Through a fixture that registers the example provider and records
 * writes with EventCapture, it also checks the exact bytes of an event, the decoding of each field
 * type, the enable-state filter driven through NotifyEnableCallback, and thread activities under
 * FakeActivityIds. Each fixture registers in SetUp, unregisters in TearDown, and owns its capture,
 * so recorded events belong to one test.
 */
#include <TraceLoggingActivity.h>
#include <TraceLoggingProvider.h>
#include <TraceLoggingTestHooks.h>
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "EventCapture.h"

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// This compiles only because the id equals the name hash; changing either one alone fails the
// static_assert.
TRACELOGGING_DEFINE_PROVIDER(
  gExampleProvider,
  "MyCompany.MyComponent",
  (0xce5fa4ea, 0xab00, 0x5402, 0x8b, 0x76, 0x9f, 0x76, 0xac, 0x85, 0x8f, 0xb5));

struct NameHashCase {
  const char* mName;
  const char* mGuid;
};

// Test names carry the case, not the bytes of its pointers.
void PrintTo(const NameHashCase& c, std::ostream* out) {
  *out << '"' << c.mName << '"';
}

class NameHashTest : public testing::TestWithParam<NameHashCase> {};

// Runs NameHashGuid at run time, checking the code the static_assert relies on against known ids.
TEST_P(NameHashTest, GivesTheEtwNameHashGuid) {
  EXPECT_EQ(ToString(tlg::NameHashGuid(GetParam().mName)), GetParam().mGuid);
}

INSTANTIATE_TEST_SUITE_P(
  Names,
  NameHashTest,
  testing::Values(
    NameHashCase {"MyCompany.MyComponent", "{CE5FA4EA-AB00-5402-8B76-9F76AC858FB5}"},
    // The hash is of the upper-cased name.
    NameHashCase {"mycompany.MYCOMPONENT", "{CE5FA4EA-AB00-5402-8B76-9F76AC858FB5}"},
    NameHashCase {
      "CorvaneVR.corvanevr_exe", "{A11F6796-4D49-5045-4DB9-8A41B082CF3B}"},
    NameHashCase {"CorvaneVR.OpenXR", "{1C8B53C2-B4E0-5082-F026-19317731E345}"}));

// The traits are 24 bytes: two size bytes, the 21-character name and its terminator, with 0x18
// being 24.
TEST(ProviderTest, DefinitionCarriesIdAndTraits) {
  EXPECT_EQ(
    ToString(gExampleProvider->mId), "{CE5FA4EA-AB00-5402-8B76-9F76AC858FB5}");
  // UINT16 total size, then the nul-terminated name.
  EXPECT_EQ(
    std::string(gExampleProvider->mTraits, 24),
    "\x18\x00MyCompany.MyComponent\0"s);
}

// Registers the example provider; ETW here never enables it, so the tests
// send the enable notifications themselves.
class TraceLoggingTest : public testing::Test {
 protected:
  // ASSERT stops the test if registration fails, before any writes are checked.
  void SetUp() override {
    ASSERT_EQ(TraceLoggingRegister(gExampleProvider), S_OK);
  }
  void TearDown() override {
    TraceLoggingUnregister(gExampleProvider);
  }

  // The defaults admit every keyword (match-any all ones, match-all zero), so only the level
  // filters.
  static void Enable(UCHAR level, ULONGLONG any = ~0ull, ULONGLONG all = 0) {
    tlg::testing::NotifyEnableCallback(
      gExampleProvider, EVENT_CONTROL_CODE_ENABLE_PROVIDER, level, any, all);
  }

  EventCapture mCapture;
};

// The metadata is 47 bytes: 2 for the size, 1 for the empty tag, 30 for the event name and its
// terminator, 13 for the field name and 1 for its in-type.
TEST_F(TraceLoggingTest, PlainEventIsSelfDescribing) {
  Enable(WINEVENT_LEVEL_VERBOSE);
  const uint64_t overlayIndex = 3;
  TraceLoggingWrite(
    gExampleProvider,
    "Failed to create XR swapchain",
    TraceLoggingUInt64(overlayIndex, "OverlayIndex"));

  const auto events = mCapture.Events();
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0];
  EXPECT_EQ(event.mProvider, gExampleProvider);
  EXPECT_EQ(event.mDescriptor.Id, 0);
  EXPECT_EQ(event.mDescriptor.Version, 0);
  // 11 is the TraceLogging channel and 5 the verbose level that WriteEvent sets by default.
  EXPECT_EQ(event.mDescriptor.Channel, 11);
  EXPECT_EQ(event.mDescriptor.Level, 5);
  EXPECT_EQ(event.mDescriptor.Opcode, 0);
  EXPECT_EQ(event.mDescriptor.Task, 0);
  EXPECT_EQ(event.mDescriptor.Keyword, 0u);
  EXPECT_FALSE(event.mActivityId);
  EXPECT_FALSE(event.mRelatedActivityId);
  // Provider traits, event metadata, then the field's value.
  EXPECT_THAT(event.mDescriptorTypes, ElementsAre(2, 1, 0));
  EXPECT_EQ(event.mProviderTraits, "\x18\x00MyCompany.MyComponent\0"s);
  // Size (including itself), no tags, the name, then each field's name and
  // in-type (10: UINT64).
  EXPECT_EQ(
    event.mMetadata,
    "\x2f\x00"
    "\x00"
    "Failed to create XR swapchain\0"
    "OverlayIndex\0"
    "\x0a"s);
  // 3 as a little-endian UINT64.
  EXPECT_EQ(event.mPayload, "\x03\0\0\0\0\0\0\0"s);
}

TEST_F(TraceLoggingTest, FieldsOfEveryTypeDecode) {
  Enable(WINEVENT_LEVEL_VERBOSE);
  // One non-ASCII character checks that wide text passes through as UTF-16 units.
  const std::wstring text {L"\u00FCber"};
  TraceLoggingWrite(
    gExampleProvider,
    "Kinds",
    TraceLoggingLevel(WINEVENT_LEVEL_INFO),
    TraceLoggingKeyword(1),
    TraceLoggingString("ansi", "A"),
    TraceLoggingString(nullptr, "Null"),
    TraceLoggingInt32(-2, "I32"),
    TraceLoggingUInt32(7u, "U32"),
    TraceLoggingBool32(true, "B"),
    TraceLoggingCountedWideString(text.data(), text.size(), "W"),
    TraceLoggingCountedWideString(L"", 0, "Empty"));

  const auto events = mCapture.Events();
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0];
  EXPECT_EQ(event.mName, "Kinds");
  // The level option lowers the event to informational (4), and the keyword option is ORed into
  // the descriptor.
  EXPECT_EQ(event.mDescriptor.Level, 4);
  EXPECT_EQ(event.mDescriptor.Keyword, 1u);
  EXPECT_THAT(
    event.FieldNames(), ElementsAre("A", "Null", "I32", "U32", "B", "W", "Empty"));
  EXPECT_EQ(event.Field("A").AsAnsiString(), "ansi");
  // A null ANSI value is written as an empty string, a single zero byte.
  EXPECT_EQ(event.Field("Null").AsAnsiString(), "");
  EXPECT_EQ(event.Field("I32").AsInt32(), -2);
  EXPECT_EQ(event.Field("U32").AsUInt32(), 7u);
  EXPECT_EQ(event.Field("B").mInType, tlg::InBool32);
  EXPECT_EQ(event.Field("B").AsInt32(), 1);
  EXPECT_EQ(event.Field("W").AsWideString(), text);
  // The last 12 bytes are W's 2-byte count and 8 text bytes, then Empty's 2-byte zero count. Their
  // first 4 bytes are W's count 8 and the unit 0xFC.
  EXPECT_EQ(event.Field("Empty").AsWideString(), L"");
  // A counted string's count is in bytes.
  EXPECT_EQ(event.mPayload.substr(event.mPayload.size() - 12, 4), "\x08\0\xfc\0"s);
}

// A sequence of enable notifications and whether an informational event of
// keyword 1 is then written.
struct EnableCase {
  const char* mDescription;
  // Each tuple is the control code, level, match-any keyword and match-all keyword, passed in that
  // order to NotifyEnableCallback.
  std::vector<std::tuple<ULONG, UCHAR, ULONGLONG, ULONGLONG>> mNotifications;
  bool mWritten;
};

void PrintTo(const EnableCase& c, std::ostream* out) {
  *out << c.mDescription;
}

class EnableStateTest
  : public TraceLoggingTest,
    public testing::WithParamInterface<EnableCase> {};

// Checks the filter directly and then through a real write, so both paths must agree.
TEST_P(EnableStateTest, FollowsTheEnableCallback) {
  for (const auto& [code, level, any, all]: GetParam().mNotifications) {
    tlg::testing::NotifyEnableCallback(gExampleProvider, code, level, any, all);
  }
  EXPECT_EQ(
    TraceLoggingProviderEnabled(gExampleProvider, WINEVENT_LEVEL_INFO, 1),
    GetParam().mWritten);
  TraceLoggingWrite(
    gExampleProvider,
    "Probe",
    TraceLoggingLevel(WINEVENT_LEVEL_INFO),
    TraceLoggingKeyword(1));
  EXPECT_EQ(mCapture.Events().size(), GetParam().mWritten ? 1u : 0u);
}

// The probe is level 4, keyword 1. Level 3 excludes it, match-any 2 misses it, and match-all 3
// also needs bit 2. A disable (code 0) clears the state, while a capture-state request (code 2)
// leaves it unchanged. Descriptions double as test names, so they must be distinct identifiers.
INSTANTIATE_TEST_SUITE_P(
  Sessions,
  EnableStateTest,
  testing::Values(
    EnableCase {"NoSession", {}, false},
    EnableCase {"Verbose", {{1, 5, ~0ull, 0}}, true},
    EnableCase {"Informational", {{1, 4, 1, 0}}, true},
    EnableCase {"WarningsOnly", {{1, 3, ~0ull, 0}}, false},
    EnableCase {"LevelZeroIsEveryLevel", {{1, 0, ~0ull, 0}}, true},
    EnableCase {"OtherKeyword", {{1, 5, 2, 0}}, false},
    EnableCase {"AllMaskNotMet", {{1, 5, ~0ull, 3}}, false},
    EnableCase {"AllMaskMet", {{1, 5, ~0ull, 1}}, true},
    EnableCase {"Disabled", {{1, 5, ~0ull, 0}, {0, 0, 0, 0}}, false},
    EnableCase {"CaptureStateKeepsState", {{1, 5, ~0ull, 0}, {2, 0, 0, 0}}, true},
    EnableCase {"LaterSessionWins", {{1, 3, ~0ull, 0}, {1, 4, 1, 0}}, true}),
  [](const auto& info) { return std::string {info.param.mDescription}; });

TEST_F(TraceLoggingTest, KeywordlessEventNeedsOnlyTheLevel) {
  // Match-any 2 would reject keyword 1, but an event keyword of 0 skips the keyword test.
  Enable(WINEVENT_LEVEL_VERBOSE, 2);
  TraceLoggingWrite(gExampleProvider, "Keywordless");
  EXPECT_EQ(mCapture.Events().size(), 1u);
}

TEST_F(TraceLoggingTest, UnregisterStopsWriting) {
  Enable(WINEVENT_LEVEL_VERBOSE);
  // The test expects writes to stop after unregistering, even though a session had enabled the
  // provider.
  TraceLoggingUnregister(gExampleProvider);
  TraceLoggingWrite(gExampleProvider, "AfterUnregister");
  EXPECT_THAT(mCapture.Events(), IsEmpty());
}

using ExampleActivity = TraceLoggingThreadActivity<gExampleProvider, 1, 4>;

// The destructor's stop event carries opcode 2, level 4, keyword 1 and the activity's id, and
// afterwards the thread's id is empty again.
TEST_F(TraceLoggingTest, ActivityDestroyedWhileStartedStopsItself) {
  FakeActivityIds ids;
  Enable(WINEVENT_LEVEL_VERBOSE);
  GUID activityId {};
  {
    // The inner scope destroys the activity before the checks below run.
    ExampleActivity activity;
    TraceLoggingWriteStart(activity, "Work");
    activityId = activity.Id();
    EXPECT_EQ(FakeActivityIds::Current(), activityId);
  }
  EXPECT_EQ(FakeActivityIds::Current(), GUID {});

  const auto events = mCapture.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].mName, "Work");
  EXPECT_EQ(events[0].mDescriptor.Opcode, 1);
  EXPECT_EQ(events[1].mName, "ActivityStoppedAutomatically");
  EXPECT_EQ(events[1].mDescriptor.Opcode, 2);
  EXPECT_EQ(events[1].mDescriptor.Level, 4);
  EXPECT_EQ(events[1].mDescriptor.Keyword, 1u);
  EXPECT_EQ(events[1].mActivityId, activityId);
  EXPECT_THAT(events[1].mFields, IsEmpty());
}

// With no Enable call the provider stays disabled. The activity still moves through its states but
// creates no id and writes nothing.
TEST_F(TraceLoggingTest, ActivityWithoutSessionTouchesNoIds) {
  FakeActivityIds ids;
  {
    ExampleActivity activity;
    TraceLoggingWriteStart(activity, "Quiet");
    EXPECT_EQ(activity.GetState(), ExampleActivity::State::Started);
    TraceLoggingWriteStop(activity, "Quiet");
    EXPECT_EQ(activity.GetState(), ExampleActivity::State::Stopped);
    EXPECT_EQ(activity.Id(), GUID {});
  }
  EXPECT_EQ(FakeActivityIds::CreatedCount(), 0u);
  EXPECT_EQ(FakeActivityIds::Current(), GUID {});
  EXPECT_THAT(mCapture.Events(), IsEmpty());
}

}// namespace
