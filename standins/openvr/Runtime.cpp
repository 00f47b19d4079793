// The stand-in OpenVR runtime: one process-wide state behind the library
// functions and both interfaces, steered and inspected by the tests.

#include <openvr.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "OpenVRStandIn.h"

namespace {

using OpenVRStandIn::Calls;
using OpenVRStandIn::OverlayState;
using OpenVRStandIn::TransformType;

// Handles count up from here and only ResetState starts them over, so the handle of a destroyed
// overlay stays unknown until then.
constexpr vr::VROverlayHandle_t FirstHandle = 0x1'0000'0001;

// Pairs the state the tests inspect with the events queued for the program to poll, oldest at the
// front.
struct Overlay {
  OverlayState mState;
  std::deque<vr::VREvent_t> mEvents;
};

vr::HmdMatrix34_t IdentityMatrix() {
  return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

// The fields before mConnected are settings the tests choose; the ones after are connection state,
// overlays and call counts. Each access goes through Lock().
struct Runtime {
  bool mRuntimeInstalled {true};
  bool mHmdPresent {true};
  vr::EVRInitError mInitError {vr::VRInitError_None};
  bool mSystemAvailable {true};
  bool mOverlayAvailable {true};
  vr::HmdMatrix34_t mSeatedZeroPose {IdentityMatrix()};
  vr::TrackedDevicePose_t mHmdPose {
    .mDeviceToAbsoluteTracking = IdentityMatrix(),
    .eTrackingResult = vr::TrackingResult_Running_OK,
    .bPoseIsValid = true,
    .bDeviceIsConnected = true,
  };
  uint64_t mOutputDevice {};
  // How long WaitFrameSync sleeps, capped by the caller's timeout.
  std::chrono::milliseconds mFrameInterval {11};
  // At most one pending failure per method name; std::less<> lets a string_view find an entry
  // without building a string.
  std::map<std::string, vr::EVROverlayError, std::less<>> mFailures;

  bool mConnected {};
  // Incremented by each successful init and kept by ResetState, so a token from before a reset
  // differs from one after it.
  uint32_t mInitToken {};
  vr::VROverlayHandle_t mNextHandle {FirstHandle};
  // Keyed by handle, which grows, so iteration is in creation order.
  std::map<vr::VROverlayHandle_t, Overlay> mOverlays;
  Calls mCalls;

  // Restores every setting, connection, overlay and counter to its default; the token is saved
  // first because assigning {} would zero it.
  void ResetState() {
    const auto token = mInitToken;
    *this = {};
    // A new connection must still look new to the SDK's cached interfaces.
    mInitToken = token;
  }

  bool IsAvailable(std::string_view version) const {
    return (version == vr::IVRSystem_Version && mSystemAvailable)
      || (version == vr::IVROverlay_Version && mOverlayAvailable);
  }

  // Counts a call through an interface; false without a connection.
  bool Enter() {
    if (!mConnected) {
      // Calls without a connection are only counted, and the count is read through GetCalls.
      ++mCalls.mWithoutConnection;
      return false;
    }
    return true;
  }

  // The injected failure of the named method, if one is pending.
  vr::EVROverlayError TakeFailure(std::string_view method) {
    // An injected failure fires once: it is erased when taken, so the next call of that method
    // succeeds unless another is injected.
    const auto it = mFailures.find(method);
    if (it == mFailures.end()) {
      return vr::VROverlayError_None;
    }
    const auto error = it->second;
    mFailures.erase(it);
    return error;
  }

  // Runs change on the overlay unless the call fails.
  template <class Change>
  vr::EVROverlayError Modify(
    std::string_view method,
    vr::VROverlayHandle_t handle,
    Change&& change) {
    if (!Enter()) {
      return vr::VROverlayError_RequestFailed;
    }
    // The failure is checked before the handle, so an injected error wins even for an unknown
    // handle; any error other than VROverlayError_None converts to true.
    if (const auto error = TakeFailure(method)) {
      return error;
    }
    const auto it = mOverlays.find(handle);
    if (it == mOverlays.end()) {
      return vr::VROverlayError_UnknownOverlay;
    }
    // The change returns its own error code, which lets a setter reject a parameter after the
    // handle has been found.
    return change(it->second);
  }
};

Runtime& TheRuntime() {
  // A function-local static, built on first use.
  static Runtime runtime;
  return runtime;
}

// Guards the runtime's state; the program calls in from several threads.
std::unique_lock<std::mutex> Lock() {
  // A single mutex covers all state; each entry point holds it for its whole body, except
  // WaitFrameSync, which drops it while sleeping.
  static std::mutex mutex;
  return std::unique_lock {mutex};
}

class StandInSystem final : public vr::IVRSystem {
 public:
  void GetOutputDevice(
    uint64_t* pnDevice,
    vr::ETextureType textureType,
    VkInstance_T*) override {
    const auto lock = Lock();
    auto& runtime = TheRuntime();
    // The device is written only for a non-null pointer and the DirectX texture type; otherwise
    // the caller's value is left as it was.
    if (runtime.Enter() && pnDevice && textureType == vr::TextureType_DirectX) {
      *pnDevice = runtime.mOutputDevice;
    }
  }

  vr::HmdMatrix34_t GetSeatedZeroPoseToStandingAbsoluteTrackingPose() override {
    const auto lock = Lock();
    auto& runtime = TheRuntime();
    return runtime.Enter() ? runtime.mSeatedZeroPose : vr::HmdMatrix34_t {};
  }

  void GetDeviceToAbsoluteTrackingPose(
    vr::ETrackingUniverseOrigin,
    float,
    vr::TrackedDevicePose_t* poses,
    uint32_t count) override {
    const auto lock = Lock();
    auto& runtime = TheRuntime();
    if (!runtime.Enter()) {
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // Only the HMD's index receives the configured pose; every other slot is zeroed.
      poses[i] = i == vr::k_unTrackedDeviceIndex_Hmd ? runtime.mHmdPose
                                                      : vr::TrackedDevicePose_t {};
    }
  }

  const char* GetRuntimeVersion() override {
    const auto lock = Lock();
    // Enter is called only so that a call without a connection is counted; the version string is
    // returned either way.
    TheRuntime().Enter();
    return "2.0.10";
  }
};

class StandInOverlay final : public vr::IVROverlay {
 public:
  vr::EVROverlayError CreateOverlay(
    const char* key,
    const char* name,
    vr::VROverlayHandle_t* handle) override {
    const auto lock = Lock();
    auto& runtime = TheRuntime();
    *handle = vr::k_ulOverlayHandleInvalid;
    if (!runtime.Enter()) {
      return vr::VROverlayError_RequestFailed;
    }
    // Counted after the connection check, so calls without a connection are not in mCreateOverlay.
    ++runtime.mCalls.mCreateOverlay;
    if (const auto error = runtime.TakeFailure("CreateOverlay")) {
      return error;
    }
    const std::string_view keyView {key};
    // ">=" means a key of exactly the maximum length is already rejected; the same holds for the
    // name below.
    if (keyView.size() >= vr::k_unVROverlayMaxKeyLength) {
      return vr::VROverlayError_KeyTooLong;
    }
    if (std::string_view {name}.size() >= vr::k_unVROverlayMaxNameLength) {
      return vr::VROverlayError_NameTooLong;
    }
    // Keys must be unique among live overlays; the map is keyed by handle, so the key is found by
    // a linear scan.
    for (const auto& [existing, overlay]: runtime.mOverlays) {
      if (overlay.mState.mKey == keyView) {
        return vr::VROverlayError_KeyInUse;
      }
    }
    *handle = runtime.mNextHandle++;
    // operator[] creates the entry, and since the handle is new, no existing overlay is
    // overwritten.
    auto& overlay = runtime.mOverlays[*handle];
    overlay.mState.mHandle = *handle;
    overlay.mState.mKey = key;
    overlay.mState.mName = name;
    return vr::VROverlayError_None;
  }

  vr::EVROverlayError DestroyOverlay(vr::VROverlayHandle_t handle) override {
    const auto lock = Lock();
    auto& runtime = TheRuntime();
    if (!runtime.Enter()) {
      return vr::VROverlayError_RequestFailed;
    }
    // erase returns the number removed, 0 or 1, which picks the result; no injected failure
    // applies to this method.
    return runtime.mOverlays.erase(handle) ? vr::VROverlayError_None
                                           : vr::VROverlayError_UnknownOverlay;
  }

  const char* GetOverlayErrorNameFromEnum(vr::EVROverlayError error) override {
    const auto lock = Lock();
    TheRuntime().Enter();
    // Any value outside the listed enumerators falls through to the generic name below the switch.
    switch (error) {
      case vr::VROverlayError_None:
        return "VROverlayError_None";
      case vr::VROverlayError_UnknownOverlay:
        return "VROverlayError_UnknownOverlay";
      case vr::VROverlayError_InvalidHandle:
        return "VROverlayError_InvalidHandle";
      case vr::VROverlayError_PermissionDenied:
        return "VROverlayError_PermissionDenied";
      case vr::VROverlayError_OverlayLimitExceeded:
        return "VROverlayError_OverlayLimitExceeded";
      case vr::VROverlayError_WrongVisibilityType:
        return "VROverlayError_WrongVisibilityType";
      case vr::VROverlayError_KeyTooLong:
        return "VROverlayError_KeyTooLong";
      case vr::VROverlayError_NameTooLong:
        return "VROverlayError_NameTooLong";
      case vr::VROverlayError_KeyInUse:
        return "VROverlayError_KeyInUse";
      case vr::VROverlayError_WrongTransformType:
        return "VROverlayError_WrongTransformType";
      case vr::VROverlayError_InvalidTrackedDevice:
        return "VROverlayError_InvalidTrackedDevice";
      case vr::VROverlayError_InvalidParameter:
        return "VROverlayError_InvalidParameter";
      case vr::VROverlayError_RequestFailed:
        return "VROverlayError_RequestFailed";
      case vr::VROverlayError_InvalidTexture:
        return "VROverlayError_InvalidTexture";
    }
    return "VROverlayError_Unknown";
  }

  vr::EVROverlayError SetOverlayFlag(
    vr::VROverlayHandle_t handle,
    vr::VROverlayFlags flag,
    bool enabled) override {
    const auto lock = Lock();
    return TheRuntime().Modify("SetOverlayFlag", handle, [&](Overlay& overlay) {
      if (enabled) {
        overlay.mState.mFlags |= flag;
      } else {
        // Clearing masks with the complement of the flag's bits, so only those bits go off and the
        // others are kept.
        overlay.mState.mFlags &= ~static_cast<uint32_t>(flag);
      }
      return vr::VROverlayError_None;
    });
  }

  vr::EVROverlayError SetOverlayAlpha(vr::VROverlayHandle_t handle, float alpha)
    override {
    const auto lock = Lock();
    return TheRuntime().Modify("SetOverlayAlpha", handle, [&](Overlay& overlay) {
      // Written as a negation so that NaN, which fails both comparisons, is rejected; 0 and 1
      // themselves are accepted.
      if (!(alpha >= 0 && alpha <= 1)) {
        return vr::VROverlayError_InvalidParameter;
      }
      overlay.mState.mAlpha = alpha;
      return vr::VROverlayError_None;
    });
  }

  vr::EVROverlayError SetOverlayWidthInMeters(
    vr::VROverlayHandle_t handle,
    float width) override {
    const auto lock = Lock();
    return TheRuntime().Modify(
      "SetOverlayWidthInMeters", handle, [&](Overlay& overlay) {
        // The same negation rejects zero, negative widths and NaN.
        if (!(width > 0)) {
          return vr::VROverlayError_InvalidParameter;
        }
        overlay.mState.mWidthInMeters = width;
        return vr::VROverlayError_None;
      });
  }

  vr::EVROverlayError SetOverlayCurvature(
    vr::VROverlayHandle_t handle,
    float curvature) override {
    const auto lock = Lock();
    return TheRuntime().Modify(
      "SetOverlayCurvature", handle, [&](Overlay& overlay) {
        overlay.mState.mCurvature = curvature;
        return vr::VROverlayError_None;
      });
  }

  vr::EVROverlayError SetOverlayTextureBounds(
    vr::VROverlayHandle_t handle,
    const vr::VRTextureBounds_t* bounds) override {
    const auto lock = Lock();
    return TheRuntime().Modify(
      "SetOverlayTextureBounds", handle, [&](Overlay& overlay) {
        overlay.mState.mTextureBounds = *bounds;
        return vr::VROverlayError_None;
      });
  }

  vr::EVROverlayError SetOverlayTransformAbsolute(
    vr::VROverlayHandle_t handle,
    vr::ETrackingUniverseOrigin origin,
    const vr::HmdMatrix34_t* transform) override {
    const auto lock = Lock();
    return TheRuntime().Modify(
      "SetOverlayTransformAbsolute", handle, [&](Overlay& overlay) {
        // Switching the transform kind leaves the other kind's origin or device stored; only
        // mTransformType tells which one applies.
        overlay.mState.mTransformType = TransformType::Absolute;
        overlay.mState.mTrackingOrigin = origin;
        overlay.mState.mTransform = *transform;
        return vr::VROverlayError_None;
      });
  }

  vr::EVROverlayError SetOverlayTransformTrackedDeviceRelative(
    vr::VROverlayHandle_t handle,
    vr::TrackedDeviceIndex_t device,
    const vr::HmdMatrix34_t* transform) override {
    const auto lock = Lock();
    return TheRuntime().Modify(
      "SetOverlayTransformTrackedDeviceRelative", handle, [&](Overlay& overlay) {
        overlay.mState.mTransformType = TransformType::TrackedDeviceRelative;
        overlay.mState.mTrackedDevice = device;
        overlay.mState.mTransform = *transform;
        return vr::VROverlayError_None;
      });
  }

  vr::EVROverlayError ShowOverlay(vr::VROverlayHandle_t handle) override {
    const auto lock = Lock();
    return TheRuntime().Modify("ShowOverlay", handle, [](Overlay& overlay) {
      overlay.mState.mShown = true;
      return vr::VROverlayError_None;
    });
  }

  vr::EVROverlayError HideOverlay(vr::VROverlayHandle_t handle) override {
    const auto lock = Lock();
    return TheRuntime().Modify("HideOverlay", handle, [](Overlay& overlay) {
      overlay.mState.mShown = false;
      return vr::VROverlayError_None;
    });
  }

  bool PollNextOverlayEvent(
    vr::VROverlayHandle_t handle,
    vr::VREvent_t* event,
    uint32_t size) override {
    const auto lock = Lock();
    auto& runtime = TheRuntime();
    // The caller must pass sizeof(vr::VREvent_t); any other size gets false and no event.
    if (!runtime.Enter() || size != sizeof(vr::VREvent_t)) {
      return false;
    }
    const auto it = runtime.mOverlays.find(handle);
    // Events come out in the order QueueOverlayEvent added them; an unknown handle simply has
    // none.
    if (it == runtime.mOverlays.end() || it->second.mEvents.empty()) {
      return false;
    }
    *event = it->second.mEvents.front();
    it->second.mEvents.pop_front();
    return true;
  }

  vr::EVROverlayError SetOverlayTexture(
    vr::VROverlayHandle_t handle,
    const vr::Texture_t* texture) override {
    const auto lock = Lock();
    return TheRuntime().Modify("SetOverlayTexture", handle, [&](Overlay& overlay) {
      // A null texture handle or a type other than DirectX is rejected before anything is stored.
      if (!texture->handle || texture->eType != vr::TextureType_DirectX) {
        return vr::VROverlayError_InvalidTexture;
      }
      overlay.mState.mTexture = *texture;
      return vr::VROverlayError_None;
    });
  }

  vr::EVROverlayError WaitFrameSync(uint32_t timeoutMs) override {
    auto lock = Lock();
    auto& runtime = TheRuntime();
    if (!runtime.Enter()) {
      return vr::VROverlayError_RequestFailed;
    }
    const auto wait
      = std::min(runtime.mFrameInterval, std::chrono::milliseconds {timeoutMs});
    const auto token = runtime.mInitToken;
    ++runtime.mCalls.mFrameSyncsWaiting;
    // The lock is released for the sleep so other threads, a shutdown among them, can run
    // meanwhile; mFrameSyncsWaiting shows that a wait is in progress.
    lock.unlock();
    std::this_thread::sleep_for(wait);
    lock.lock();
    --runtime.mCalls.mFrameSyncsWaiting;
    // A shutdown while the call waited pulled the runtime from under it.
    if (!runtime.mConnected || runtime.mInitToken != token) {
      ++runtime.mCalls.mWithoutConnection;
      return vr::VROverlayError_RequestFailed;
    }
    ++runtime.mCalls.mFrameSyncs;
    return vr::VROverlayError_None;
  }
};

// The single instances that VR_GetGenericInterface returns; all their state lives in the Runtime.
StandInSystem gSystem;
StandInOverlay gOverlay;

void Disconnect(Runtime& runtime) {
  runtime.mConnected = false;
  // A runtime drops the overlays of an application that disconnects.
  runtime.mOverlays.clear();
}

}// namespace

namespace vr {

uint32_t VR_CALLTYPE VR_InitInternal2(
  EVRInitError* peError,
  EVRApplicationType,
  const char*) {
  const auto lock = Lock();
  auto& runtime = TheRuntime();
  ++runtime.mCalls.mInit;
  *peError = runtime.mRuntimeInstalled ? runtime.mInitError
                                       : VRInitError_Init_InstallationNotFound;
  // On failure the connection is left as it was, and 0 is returned in place of a token.
  if (*peError != VRInitError_None) {
    return 0;
  }
  runtime.mConnected = true;
  // The first successful init returns 1, and each later one returns one more, across resets too.
  return ++runtime.mInitToken;
}

void VR_CALLTYPE VR_ShutdownInternal() {
  const auto lock = Lock();
  auto& runtime = TheRuntime();
  ++runtime.mCalls.mShutdown;
  Disconnect(runtime);
}

bool VR_CALLTYPE VR_IsHmdPresent() {
  const auto lock = Lock();
  auto& runtime = TheRuntime();
  ++runtime.mCalls.mIsHmdPresent;
  // No HMD is reported without an installed runtime, whatever mHmdPresent says.
  return runtime.mRuntimeInstalled && runtime.mHmdPresent;
}

bool VR_CALLTYPE VR_IsRuntimeInstalled() {
  const auto lock = Lock();
  auto& runtime = TheRuntime();
  ++runtime.mCalls.mIsRuntimeInstalled;
  return runtime.mRuntimeInstalled;
}

bool VR_CALLTYPE VR_IsInterfaceVersionValid(const char* version) {
  const auto lock = Lock();
  return TheRuntime().IsAvailable(version);
}

void* VR_CALLTYPE VR_GetGenericInterface(const char* version, EVRInitError* peError) {
  const auto lock = Lock();
  auto& runtime = TheRuntime();
  // Interfaces are handed out only while connected, and the connection is checked before the
  // version.
  if (!runtime.mConnected) {
    *peError = VRInitError_Init_NotInitialized;
    return nullptr;
  }
  if (!runtime.IsAvailable(version)) {
    *peError = VRInitError_Init_InterfaceNotFound;
    return nullptr;
  }
  *peError = VRInitError_None;
  if (std::string_view {version} == IVRSystem_Version) {
    // The cast to the interface type makes the void* point at that base.
    return static_cast<IVRSystem*>(&gSystem);
  }
  // Any other version that got here is the overlay one, since IsAvailable accepts just these two.
  return static_cast<IVROverlay*>(&gOverlay);
}

uint32_t VR_CALLTYPE VR_GetInitToken() {
  const auto lock = Lock();
  // Readable without a connection, and ResetState keeps it.
  return TheRuntime().mInitToken;
}

}// namespace vr

namespace OpenVRStandIn {

void Reset() {
  const auto lock = Lock();
  TheRuntime().ResetState();
}

void SetRuntimeInstalled(bool installed) {
  const auto lock = Lock();
  TheRuntime().mRuntimeInstalled = installed;
}

void SetHmdPresent(bool present) {
  const auto lock = Lock();
  TheRuntime().mHmdPresent = present;
}

void SetInitError(vr::EVRInitError error) {
  const auto lock = Lock();
  TheRuntime().mInitError = error;
}

void SetInterfaceAvailable(std::string_view version, bool available) {
  const auto lock = Lock();
  auto& runtime = TheRuntime();
  // Versions other than the two known ones are ignored.
  if (version == vr::IVRSystem_Version) {
    runtime.mSystemAvailable = available;
  } else if (version == vr::IVROverlay_Version) {
    runtime.mOverlayAvailable = available;
  }
}

void SetSeatedZeroPose(const vr::HmdMatrix34_t& pose) {
  const auto lock = Lock();
  TheRuntime().mSeatedZeroPose = pose;
}

void SetHmdPose(const vr::TrackedDevicePose_t& pose) {
  const auto lock = Lock();
  TheRuntime().mHmdPose = pose;
}

void SetOutputDevice(uint64_t device) {
  const auto lock = Lock();
  TheRuntime().mOutputDevice = device;
}

void SetFrameInterval(std::chrono::milliseconds interval) {
  const auto lock = Lock();
  TheRuntime().mFrameInterval = interval;
}

void FailNextOverlayCall(std::string_view method, vr::EVROverlayError error) {
  const auto lock = Lock();
  // A second call for the same method replaces the pending error instead of queuing another.
  TheRuntime().mFailures.insert_or_assign(std::string {method}, error);
}

// The event goes to the first overlay with that key; the result is false when there is none, as
// after a shutdown has cleared the overlays.
bool QueueOverlayEvent(std::string_view key, vr::EVREventType type) {
  const auto lock = Lock();
  for (auto& [handle, overlay]: TheRuntime().mOverlays) {
    if (overlay.mState.mKey == key) {
      overlay.mEvents.push_back({.eventType = static_cast<uint32_t>(type)});
      return true;
    }
  }
  return false;
}

bool IsConnected() {
  const auto lock = Lock();
  return TheRuntime().mConnected;
}

Calls GetCalls() {
  const auto lock = Lock();
  // A copy taken under the lock, so counters read together belong to the same moment.
  return TheRuntime().mCalls;
}

// Returned in creation order, because handles only grow.
std::vector<OverlayState> Overlays() {
  const auto lock = Lock();
  std::vector<OverlayState> overlays;
  for (const auto& [handle, overlay]: TheRuntime().mOverlays) {
    overlays.push_back(overlay.mState);
  }
  return overlays;
}

// Returns a copy of the state, so later changes in the runtime do not show in it.
std::optional<OverlayState> FindOverlay(std::string_view key) {
  const auto lock = Lock();
  for (const auto& [handle, overlay]: TheRuntime().mOverlays) {
    if (overlay.mState.mKey == key) {
      return overlay.mState;
    }
  }
  return std::nullopt;
}

}// namespace OpenVRStandIn
