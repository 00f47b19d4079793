// Sessions whose game does not submit with Direct3D 11, and the session's
// small operations that need no device.

#include <gtest/gtest.h>

#include "CorvaneXrSession.h"
#include "CorvaneXrSessionTestAccess.h"
#include "FakeNextLayer.h"
#include "LogCapture.h"

namespace {

const XrInstance Instance = reinterpret_cast<XrInstance>(0x10);
const XrSession Session = reinterpret_cast<XrSession>(0x20);

class CorvaneXrSessionWithoutD3D11Test : public testing::Test {
 protected:
  void SetUp() override {
    gFakeNextLayer.Reset();
  }

  CorvaneXrSession MakeSession() {
    return CorvaneXrSession {Instance, Session, &mApplicationInfo, &mCreateInfo, &mNext};
  }

  XrApplicationInfo mApplicationInfo = MakeApplicationInfo("HelloXR");
  // A binding for another graphics API.
  XrBaseInStructure mBinding {XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR};
  XrSessionCreateInfo mCreateInfo {XR_TYPE_SESSION_CREATE_INFO, &mBinding, 0, 1};
  OpenXRNext mNext {Instance, &FakeGetInstanceProcAddr};
};

TEST_F(CorvaneXrSessionWithoutD3D11Test, IsUnsupportedAndCreatesNothing) {
  LogCapture log;
  {
    const auto session = MakeSession();
    EXPECT_FALSE(CorvaneXrSessionTestAccess::IsSupported(session));
  }
  EXPECT_EQ(log.Count("Game is not using Direct3D 11 for OpenXR submission"), 1u);
  EXPECT_EQ(log.Count("WARNING"), 0u);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrEnumerateSwapchainFormats"], 0);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrCreateReferenceSpace"], 0);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrGetSystemProperties"], 0);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrDestroySpace"], 0);
}

TEST_F(CorvaneXrSessionWithoutD3D11Test, LocatesTheViewOncePerDisplayTimeAndKeepsOnlyValidPoses) {
  auto session = MakeSession();
  const XrPosef located {{0, 0.6f, 0, 0.8f}, {1, 2, 3}};
  gFakeNextLayer.mViewLocation.pose = located;
  gFakeNextLayer.mViewLocation.locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;

  // Not fully valid: nothing is kept, so the same time is located again.
  CorvaneXrSessionTestAccess::UpdateViewPose(session, 100);
  CorvaneXrSessionTestAccess::UpdateViewPose(session, 100);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrLocateSpace"], 2);
  EXPECT_EQ(CorvaneXrSessionTestAccess::ViewPoseTime(session), 0);
  // Until the first valid location the pose stays the identity.
  EXPECT_EQ(CorvaneXrSessionTestAccess::ViewPose(session).orientation.w, 1);
  EXPECT_EQ(CorvaneXrSessionTestAccess::ViewPose(session).orientation.y, 0);

  gFakeNextLayer.mViewLocation.locationFlags =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
  CorvaneXrSessionTestAccess::UpdateViewPose(session, 100);
  CorvaneXrSessionTestAccess::UpdateViewPose(session, 100);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrLocateSpace"], 3);
  EXPECT_EQ(CorvaneXrSessionTestAccess::ViewPoseTime(session), 100);
  const auto& pose = CorvaneXrSessionTestAccess::ViewPose(session);
  EXPECT_EQ(pose.orientation.y, 0.6f);
  EXPECT_EQ(pose.orientation.w, 0.8f);
  EXPECT_EQ(pose.position.z, 3);

  // A later display time locates again; an invalid location keeps the pose.
  gFakeNextLayer.mViewLocation.locationFlags = 0;
  CorvaneXrSessionTestAccess::UpdateViewPose(session, 200);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrLocateSpace"], 4);
  EXPECT_EQ(CorvaneXrSessionTestAccess::ViewPoseTime(session), 100);
  EXPECT_EQ(CorvaneXrSessionTestAccess::ViewPose(session).position.x, 1);
}

TEST_F(CorvaneXrSessionWithoutD3D11Test, DuplicatesHandlesOutOfTheFeederProcess) {
  auto session = MakeSession();
  wil::unique_event event;
  event.create(wil::EventOptions::ManualReset);
  const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event.get()));

  // No feeder process yet.
  EXPECT_FALSE(CorvaneXrSessionTestAccess::DuplicateFromFeeder(session, value, SYNCHRONIZE));

  // This process stands in for the host: the handle value is valid in it.
  CorvaneXrSessionTestAccess::SetFeederProcess(
    session, OpenProcess(PROCESS_DUP_HANDLE, FALSE, GetCurrentProcessId()));
  const auto duplicate = CorvaneXrSessionTestAccess::DuplicateFromFeeder(
    session, value, SYNCHRONIZE | EVENT_MODIFY_STATE);
  ASSERT_TRUE(duplicate);
  EXPECT_NE(duplicate.get(), event.get());
  SetEvent(duplicate.get());
  EXPECT_TRUE(event.wait(0));

  // A value that names nothing in the feeder fails without an exception.
  EXPECT_FALSE(CorvaneXrSessionTestAccess::DuplicateFromFeeder(session, 0x7FFC, SYNCHRONIZE));
}

}// namespace
