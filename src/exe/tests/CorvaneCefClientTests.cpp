/*
 * Tests how a page's client, built without a graphics device so it never makes a render handler,
 * writes its configured pose, opacity, curvature and fade into one shared overlay slot, and how
 * edit-mode moves, rotations and opacity or curvature changes build on that and are reset or
 * committed. Other tests cover overlay ids, the handling of renderer process messages, browser
 * creation and close, the developer tools, hiding, what the client's end does to its slot, and the
 * edit-mode messages sent to the page.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CorvaneCefClient.h"
#include "FakeCefBrowser.h"
#include "FakeCefMessages.h"
#include "LogCapture.h"
#include "PageTestSupport.h"
#include "PoseMatchers.h"

namespace {

using testing::ElementsAre;

// A page's client on slot 4 of a test block, without a device: nothing here
// makes the render handler.
class ClientTest : public testing::Test {
 protected:
  // The orientation triple is read as pitch, yaw and roll: the slot's quaternion is expected to be
  // PitchThenYaw(0.3, -0.4), so the 0.7 roll never reaches it.
  ClientTest() {
    mOverlay.pose = {{0.1f, -0.2f, -0.6f}, {0.3f, -0.4f, 0.7f}};
    mOverlay.alpha = 0.95f;
    mOverlay.curvatureRY = 0.2f;
  }

  CefRefPtr<CorvaneCefClient> MakeClient() {
    // The null first argument leaves the client without device resources; every client made here
    // shares the fixture's configuration, mutex and slot 4.
    return new CorvaneCefClient(nullptr, &mTopLevel, &mOverlay, mMutex, &Slot(), nullptr);
  }

  IPC::Overlay& Slot() const {
    return mBlock.Block().mOverlays[4];
  }

  UserConfiguration::TopLevel mTopLevel;
  UserConfiguration::Overlay mOverlay;
  std::shared_ptr<wil::unique_mutex> mMutex {std::make_shared<wil::unique_mutex>()};
  TestBlock mBlock;
};

// pitch about X first, then yaw about Y: qYaw(yaw) ⊗ qPitch(pitch).
Quaternion PitchThenYaw(float pitch, float yaw) {
  // Components are x, y, z, w: the product of (0, sy, 0, cy) and (sp, 0, 0, cp) has vector part
  // (cy·sp, sy·cp, 0) plus the cross term (0, 0, -sy·sp), and w = cy·cp.
  const float sp = std::sin(pitch / 2);
  const float cp = std::cos(pitch / 2);
  const float sy = std::sin(yaw / 2);
  const float cy = std::cos(yaw / 2);
  return {cy * sp, sy * cp, -sy * sp, cy * cp};
}

// Within the rounding of one float operation or two.
constexpr float Tolerance = 1e-6f;

// The ids of a process's first three clients, as a number of three digits.
CORVANE_TEST_CHILD(FirstThreeOverlayIds) {
  // Runs in a fresh process, so no client made by another test has drawn an id before these three.
  TestBlock block;
  const UserConfiguration::TopLevel topLevel;
  UserConfiguration::Overlay overlay;
  const auto mutex = std::make_shared<wil::unique_mutex>();
  int digits = 0;
  for (size_t slot = 0; slot < 3; ++slot) {
    const CefRefPtr<CorvaneCefClient> client {new CorvaneCefClient(
      nullptr, &topLevel, &overlay, mutex, &block.Block().mOverlays[slot], nullptr)};
    // Ids 1, 2 and 3 give 1, 12 and 123; the encoding holds only while each id is a single digit.
    digits = digits * 10 + static_cast<int>(block.Block().mOverlays[slot].mId);
  }
  return digits;
}

TEST_F(ClientTest, OverlayIdsCountFromOneInCreationOrder) {
  ChildProcess child {"FirstThreeOverlayIds"};
  EXPECT_EQ(child.Wait(), 123u);

  // Earlier tests in this process have drawn ids already, so only the step of one is checked; both
  // clients write slot 4, the second overwriting the first's id.
  const auto first = MakeClient();
  const auto firstId = Slot().mId;
  const auto second = MakeClient();
  EXPECT_EQ(Slot().mId, firstId + 1);
}

// The slot gets the configured opacity, curvature, fade and pose; the
// configured roll has no effect, and the slot's other flags stay.
TEST_F(ClientTest, ConstructionWritesTheSlot) {
  mOverlay.fadeOut = UserConfiguration::FadeOut {0.2f, 0.5f, 0.25f};
  // Preset flags show that FadeOut is added to the slot's flags rather than replacing them.
  Slot().mFlags = static_cast<uint32_t>(IPC::OverlayFlags::HeadLocked | IPC::OverlayFlags::Hidden);
  const auto client = MakeClient();
  const auto& slot = Slot();
  EXPECT_EQ(slot.mAlpha, 0.95f);
  EXPECT_EQ(slot.mCurvature, 0.2f);
  EXPECT_EQ(slot.mFadeStartDistance, 0.2f);
  EXPECT_EQ(slot.mFadeEndDistance, 0.5f);
  EXPECT_EQ(slot.mFadeMinimumAlpha, 0.25f);
  EXPECT_EQ(
    slot.mFlags,
    static_cast<uint32_t>(
      IPC::OverlayFlags::HeadLocked | IPC::OverlayFlags::Hidden | IPC::OverlayFlags::FadeOut));
  EXPECT_THAT(slot.mPose.position, VectorNear({0.1f, -0.2f, -0.6f}, Tolerance));
  EXPECT_THAT(slot.mPose.orientation, QuaternionNear(PitchThenYaw(0.3f, -0.4f), Tolerance));
}

TEST_F(ClientTest, WithoutFadeOutTheFadeFieldsStay) {
  // With no fade-out configured the fields keep these values and no FadeOut flag is set.
  Slot().mFadeStartDistance = 7;
  Slot().mFadeEndDistance = 8;
  Slot().mFadeMinimumAlpha = 9;
  const auto client = MakeClient();
  EXPECT_EQ(Slot().mFadeStartDistance, 7);
  EXPECT_EQ(Slot().mFadeEndDistance, 8);
  EXPECT_EQ(Slot().mFadeMinimumAlpha, 9);
  EXPECT_EQ(Slot().mFlags, 0u);
}

// Rotation offsets accumulate on the configured angles; moves on the base
// position.
TEST_F(ClientTest, RotationsAndMovesAccumulate) {
  const auto client = MakeClient();
  // Pitch 0.3 + 0.1 + 0.1 = 0.5 and yaw -0.4 + 0.25 = -0.15.
  client->RotateBy(0.1f, 0);
  client->RotateBy(0.1f, 0);
  client->RotateBy(0, 0.25f);
  EXPECT_THAT(Slot().mPose.orientation, QuaternionNear(PitchThenYaw(0.5f, -0.15f), Tolerance));

  // Position (0.1, -0.2, -0.6) plus both moves gives (0.11, -0.18, -0.63).
  client->MoveBy({0.01f, 0, 0});
  client->MoveBy({0, 0.02f, -0.03f});
  EXPECT_THAT(Slot().mPose.position, VectorNear({0.11f, -0.18f, -0.63f}, Tolerance));
}

// mWritten[i] is the value expected after mDeltas[i], the same for opacity and curvature.
struct ClampCase {
  const char* mName;
  float mConfigured;
  std::vector<float> mDeltas;
  std::vector<float> mWritten;
};

// Lets gtest show the case's name in its output.
void PrintTo(const ClampCase& c, std::ostream* out) {
  *out << c.mName;
}

class ClientClampTest : public ClientTest, public testing::WithParamInterface<ClampCase> {};

// Each change starts from the previous one, not from the configuration, and
// stays within 0..1.
TEST_P(ClientClampTest, OpacityAndCurvatureStayWithinZeroToOne) {
  const auto& c = GetParam();
  mOverlay.alpha = c.mConfigured;
  mOverlay.curvatureRY = c.mConfigured;
  const auto client = MakeClient();
  for (size_t i = 0; i < c.mDeltas.size(); ++i) {
    client->AdjustOpacity(c.mDeltas[i]);
    client->AdjustCurvature(c.mDeltas[i]);
    EXPECT_FLOAT_EQ(Slot().mAlpha, c.mWritten[i]) << "step " << i;
    EXPECT_FLOAT_EQ(Slot().mCurvature, c.mWritten[i]) << "step " << i;
  }
}

// 0.95 + 0.1 = 1.05 is held at 1, then 1 - 0.3 gives 0.7, not 0.75; 0.1 - 0.25 is held at 0, then
// 0 + 0.05 gives 0.05.
INSTANTIATE_TEST_SUITE_P(
  Sequences,
  ClientClampTest,
  testing::Values(
    ClampCase {"up to 1 then down", 0.95f, {0.1f, -0.3f}, {1.0f, 0.7f}},
    ClampCase {"down to 0 then up", 0.1f, {-0.25f, 0.05f}, {0.0f, 0.05f}}));

// A reset brings back the configuration; a commit writes the edits into it
// and then changes nothing in the slot.
TEST_F(ClientTest, ResetAndCommit) {
  // Fade-out and size are configured so the commit can be seen to leave them as they were.
  mOverlay.fadeOut = UserConfiguration::FadeOut {};
  mOverlay.physicalSize = {UserConfiguration::Dimension::Width, 0.4f};
  const auto configured = mOverlay;
  const auto client = MakeClient();
  const auto base = Slot();

  client->MoveBy({0.1f, 0.2f, 0.3f});
  client->RotateBy(0.2f, -0.1f);
  client->AdjustOpacity(-0.5f);
  client->AdjustCurvature(0.3f);
  client->ResetAdjustments();
  // The slot is compared byte for byte, so a reset has to restore every field, not just the edited
  // ones.
  EXPECT_EQ(std::memcmp(&Slot(), &base, sizeof(base)), 0);
  EXPECT_EQ(mOverlay, configured);

  client->MoveBy({0.1f, 0.2f, 0.3f});
  client->RotateBy(0.2f, -0.1f);
  client->AdjustOpacity(-0.5f);
  client->AdjustCurvature(0.3f);
  const auto edited = Slot();
  client->CommitAdjustments();
  EXPECT_EQ(std::memcmp(&Slot(), &edited, sizeof(edited)), 0);
  // Move and rotation on the configuration: (0.1 + 0.1, -0.2 + 0.2, -0.6 + 0.3) and pitch 0.3 +
  // 0.2, yaw -0.4 - 0.1; alpha 0.95 - 0.5 and curvature 0.2 + 0.3.
  EXPECT_FLOAT_EQ(mOverlay.pose.position[0], 0.2f);
  EXPECT_FLOAT_EQ(mOverlay.pose.position[1], 0.0f);
  EXPECT_FLOAT_EQ(mOverlay.pose.position[2], -0.3f);
  EXPECT_FLOAT_EQ(mOverlay.pose.orientation[0], 0.5f);
  EXPECT_FLOAT_EQ(mOverlay.pose.orientation[1], -0.5f);
  // The roll is compared exactly: no edit touches it.
  EXPECT_EQ(mOverlay.pose.orientation[2], 0.7f);
  EXPECT_FLOAT_EQ(mOverlay.alpha, 0.45f);
  EXPECT_FLOAT_EQ(mOverlay.curvatureRY, 0.5f);
  EXPECT_EQ(mOverlay.fadeOut, configured.fadeOut);
  EXPECT_EQ(mOverlay.physicalSize, configured.physicalSize);

  // After the commit the configuration holds the edits, so a reset leaves the slot as it is.
  client->ResetAdjustments();
  EXPECT_EQ(std::memcmp(&Slot(), &edited, sizeof(edited)), 0);
}

// Only "CorvaneVRNative_resizeTo" is the client's; a wrong argument count
// is reported and handled.
TEST_F(ClientTest, ResizeMessagesWithWrongArgumentCounts) {
  LogCapture log;
  const auto client = MakeClient();
  const CefRefPtr<FakeBrowser> browser {new FakeBrowser};
  const auto receive = [&](const char* name, std::vector<FakeListValue::Value> values) {
    return client->OnProcessMessageReceived(
      browser, browser->GetMainFrame(), PID_RENDERER, new FakeProcessMessage(name, values));
  };
  // Other names are returned as not handled; a resize with the wrong count is logged and reported
  // as handled, and no zoom level reaches the browser.
  EXPECT_FALSE(receive("CorvaneVRNative_editMode", {800, 600}));
  EXPECT_TRUE(receive("CorvaneVRNative_resizeTo", {800}));
  EXPECT_TRUE(receive("CorvaneVRNative_resizeTo", {800, 600, 1}));
  EXPECT_THAT(
    log.Lines(),
    ElementsAre(
      LogCapture::Line {"Error", "\u26A0\uFE0F ERROR: CorvaneVRNative_resizeTo called with 1 args"},
      LogCapture::Line {"Error", "\u26A0\uFE0F ERROR: CorvaneVRNative_resizeTo called with 3 args"}));
  EXPECT_TRUE(browser->mHost->mZoomLevels.empty());
}

TEST_F(ClientTest, BrowserFromCreationToClose) {
  const auto client = MakeClient();
  const CefRefPtr<FakeBrowser> browser {new FakeBrowser};
  EXPECT_FALSE(client->GetBrowser());
  // The client serves as its own life span handler.
  EXPECT_EQ(client->GetLifeSpanHandler().get(), static_cast<CefLifeSpanHandler*>(client.get()));
  client->OnAfterCreated(browser);
  EXPECT_EQ(client->GetBrowser().get(), browser.get());
  EXPECT_EQ(browser->mHost->mShowDevToolsCalls, 0);
  client->OnBeforeClose(browser);
  EXPECT_FALSE(client->GetBrowser());
}

TEST_F(ClientTest, DeveloperToolsWhenConfigured) {
  mTopLevel.chromiumDeveloperTools = true;
  const auto client = MakeClient();
  const CefRefPtr<FakeBrowser> browser {new FakeBrowser};
  client->OnAfterCreated(browser);
  EXPECT_EQ(browser->mHost->mShowDevToolsCalls, 1);
  // With developer tools configured they open once, with no client of their own and inspecting at
  // the origin.
  EXPECT_FALSE(browser->mHost->mDevToolsClient);
  EXPECT_EQ(browser->mHost->mInspectAt, CefPoint(0, 0));
}

// Hiding keeps the slot's other flags; the client's end hides its slot,
// unless a new page has it by then.
TEST_F(ClientTest, HideAndEnd) {
  const auto hidden = static_cast<uint32_t>(IPC::OverlayFlags::Hidden);
  const auto headLocked = static_cast<uint32_t>(IPC::OverlayFlags::HeadLocked);
  auto client = MakeClient();
  Slot().mFlags = headLocked;
  client->Hide();
  EXPECT_EQ(Slot().mFlags, headLocked | hidden);

  Slot().mFlags = 0;
  // Dropping the last reference ends the client, which sets Hidden on a slot that still carries
  // its id.
  client = nullptr;
  EXPECT_EQ(Slot().mFlags, hidden);

  client = MakeClient();
  Slot().mFlags = 0;
  // A changed id stands for a new page given the slot, whose flags the old client's end leaves
  // alone.
  Slot().mId += 1;
  client = nullptr;
  EXPECT_EQ(Slot().mFlags, 0u);
}

// The highlight goes to the page's main frame in the render process, by
// name; a page without a browser is told nothing.
TEST_F(ClientTest, EditModeMessages) {
  const auto client = MakeClient();
  // Nothing is sent before OnAfterCreated; only the five later calls appear among the messages
  // sent.
  client->SetEditMode(OverlayEditMode::Position);

  const CefRefPtr<FakeBrowser> browser {new FakeBrowser};
  client->OnAfterCreated(browser);
  // 3 and -1 are outside the named modes and are still sent, with an empty name.
  for (const auto mode: {0, 1, 2, 3, -1}) {
    client->SetEditMode(static_cast<OverlayEditMode>(mode));
  }
  std::vector<std::string> names;
  for (const auto& sent: browser->mMainFrame->mSent) {
    EXPECT_EQ(sent.mTarget, PID_RENDERER);
    EXPECT_EQ(sent.mMessage->GetName().ToString(), "CorvaneVRNative_editMode");
    const auto arguments = sent.mMessage->GetArgumentList();
    EXPECT_EQ(arguments->GetSize(), 1u);
    EXPECT_EQ(arguments->GetType(0), VTYPE_STRING);
    names.push_back(arguments->GetString(0).ToString());
  }
  EXPECT_THAT(names, ElementsAre("Normal", "Position", "Adjust", "", ""));

  client->OnBeforeClose(browser);
  // After OnBeforeClose the client has no browser, so nothing more is sent.
  client->SetEditMode(OverlayEditMode::Adjust);
  EXPECT_EQ(browser->mMainFrame->mSent.size(), 5u);
}

TEST(OverlayEditModeTest, Names) {
  EXPECT_EQ(GetOverlayEditModeName(OverlayEditMode::Normal), "Normal");
  EXPECT_EQ(GetOverlayEditModeName(OverlayEditMode::Position), "Position");
  EXPECT_EQ(GetOverlayEditModeName(OverlayEditMode::Adjust), "Adjust");
  // Values outside the three named modes give an empty name.
  EXPECT_EQ(GetOverlayEditModeName(static_cast<OverlayEditMode>(3)), "");
  EXPECT_EQ(GetOverlayEditModeName(static_cast<OverlayEditMode>(-1)), "");
}

}// namespace
