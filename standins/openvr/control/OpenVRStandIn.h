#pragma once

// Test control of the stand-in OpenVR runtime behind <openvr.h>: what the
// machine offers (a runtime, a headset, a runtime that accepts connections),
// what the headset does, and what the program did to its overlays. For tests
// only; product code includes <openvr.h> alone.

#include <openvr.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OpenVRStandIn {

enum class TransformType {
  None,
  Absolute,
  TrackedDeviceRelative,
};

// One overlay as the program last set it.
struct OverlayState {
  vr::VROverlayHandle_t mHandle {};
  std::string mKey;
  std::string mName;
  vr::Texture_t mTexture {};
  vr::VRTextureBounds_t mTextureBounds {0, 0, 1, 1};
  float mWidthInMeters {1};
  TransformType mTransformType {TransformType::None};
  vr::ETrackingUniverseOrigin mTrackingOrigin {};
  vr::TrackedDeviceIndex_t mTrackedDevice {};
  vr::HmdMatrix34_t mTransform {};
  float mCurvature {};
  float mAlpha {1};
  uint32_t mFlags {};
  bool mShown {};
};

// How often the program called into the runtime.
struct Calls {
  uint64_t mIsRuntimeInstalled {};
  uint64_t mIsHmdPresent {};
  uint64_t mInit {};
  uint64_t mShutdown {};
  uint64_t mCreateOverlay {};
  uint64_t mFrameSyncs {};
  // IVROverlay::WaitFrameSync calls under way.
  uint64_t mFrameSyncsWaiting {};
  // Calls through an interface while no connection was open, or during
  // which the connection was shut down; the interfaces are invalid then, so
  // any such call is a fault of the program.
  uint64_t mWithoutConnection {};
};

// Back to the start state: a runtime installed, a headset present, a
// runtime that accepts connections and offers both interfaces, no
// connection, no overlays, no counted calls, an identity seated zero pose, a
// valid and connected headset pose at the identity, and 11 ms frames.
void Reset();

void SetRuntimeInstalled(bool installed);
void SetHmdPresent(bool present);
// What VR_InitInternal2 reports; VRInitError_None connects.
void SetInitError(vr::EVRInitError error);
void SetInterfaceAvailable(std::string_view version, bool available);
void SetSeatedZeroPose(const vr::HmdMatrix34_t& pose);
void SetHmdPose(const vr::TrackedDevicePose_t& pose);
void SetOutputDevice(uint64_t device);
// How long IVROverlay::WaitFrameSync blocks (at most its time-out).
void SetFrameInterval(std::chrono::milliseconds interval);
// The next call of the named IVROverlay method fails with the error.
void FailNextOverlayCall(std::string_view method, vr::EVROverlayError error);
// Queues an event for the overlay with the key; false when there is none.
bool QueueOverlayEvent(std::string_view key, vr::EVREventType type);

bool IsConnected();
Calls GetCalls();
// The overlays of the open connection, in the order they were created.
std::vector<OverlayState> Overlays();
std::optional<OverlayState> FindOverlay(std::string_view key);

}// namespace OpenVRStandIn
