/*
 * Declares the part of the OpenVR API the host uses: plain-data types for poses, textures, events
 * and error codes, an abstract system interface and an abstract overlay interface, and the C entry
 * points of the runtime library. COpenVRContext caches the two interface pointers for each module
 * and checks VR_GetInitToken on every access, so each interface is looked up once per connection.
 * VR_Init opens the connection through VR_InitInternal2, clears the cached pointers, checks the
 * system interface version and returns the system interface. VR_Init must succeed before
 * VRSystem() or VROverlay() can return a usable pointer. VR_Shutdown clears no cached pointers;
 * they are dropped on the next token change or the next VR_Init.
 */
#pragma once

// The part of the OpenVR API that the host uses, with the SDK's names and
// call shapes, so that the SDK's own header and library can replace this
// one. Behind it lies a stand-in runtime that tests steer through
// <OpenVRStandIn.h>.

#include <cstdint>

// Declared only, so that GetOutputDevice can take a Vulkan instance pointer without the Vulkan
// headers.
struct VkInstance_T;

// Together with VR_INTERFACE, this gives the entry points C linkage and the __cdecl convention, so
// their symbols match a C-ABI runtime library.
#define VR_CALLTYPE __cdecl
#define VR_INTERFACE extern "C"

namespace vr {

using TrackedDeviceIndex_t = uint32_t;
using VROverlayHandle_t = uint64_t;

// Pose arrays and tracked-device-relative overlay transforms address the headset by this index.
constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndex_Hmd = 0;
constexpr VROverlayHandle_t k_ulOverlayHandleInvalid = 0;
constexpr uint32_t k_unVROverlayMaxKeyLength = 128;
constexpr uint32_t k_unVROverlayMaxNameLength = 128;

// Three rows of four floats: the rotation fills the first three columns and the translation fills
// the fourth, so the identity has m[i][i] = 1 and zeros elsewhere.
struct HmdMatrix34_t {
  float m[3][4];
};

struct HmdVector3_t {
  float v[3];
};

// Values are grouped by hundreds: 1xx is calibrating and 2xx is running.
enum ETrackingResult {
  TrackingResult_Uninitialized = 1,
  TrackingResult_Calibrating_InProgress = 100,
  TrackingResult_Calibrating_OutOfRange = 101,
  TrackingResult_Running_OK = 200,
  TrackingResult_Running_OutOfRange = 201,
};

// The matrix can be used only when bPoseIsValid is set; bDeviceIsConnected is reported separately.
struct TrackedDevicePose_t {
  HmdMatrix34_t mDeviceToAbsoluteTracking;
  HmdVector3_t vVelocity;
  HmdVector3_t vAngularVelocity;
  ETrackingResult eTrackingResult;
  bool bPoseIsValid;
  bool bDeviceIsConnected;
};

enum ETrackingUniverseOrigin {
  TrackingUniverseSeated = 0,
  TrackingUniverseStanding = 1,
  TrackingUniverseRawAndUncalibrated = 2,
};

enum ETextureType {
  TextureType_Invalid = -1,
  TextureType_DirectX = 0,
  TextureType_OpenGL = 1,
  TextureType_Vulkan = 2,
};

enum EColorSpace {
  ColorSpace_Auto = 0,
  ColorSpace_Gamma = 1,
  ColorSpace_Linear = 2,
};

// The meaning of handle depends on eType, for example a D3D texture pointer for
// TextureType_DirectX.
struct Texture_t {
  void* handle;
  ETextureType eType;
  EColorSpace eColorSpace;
};

// Normalized texture coordinates: {0, 0, 1, 1} shows the whole texture and {0, 0, 0.5, 1} shows
// its left half.
struct VRTextureBounds_t {
  float uMin;
  float vMin;
  float uMax;
  float vMax;
};

enum EVREventType {
  VREvent_None = 0,
  VREvent_Quit = 700,
};

// The event-specific payload; its members are not used here.
union VREvent_Data_t {
  // Six 8-byte words give the 48-byte payload that makes VREvent_t 64 bytes long.
  uint64_t reserved[6];
};

struct VREvent_t {
  uint32_t eventType;
  TrackedDeviceIndex_t trackedDeviceIndex;
  float eventAgeSeconds;
  VREvent_Data_t data;
};
// 4 + 4 + 4 = 12 bytes, padded to 16 for the 8-byte-aligned union, plus 48 gives 64; callers pass
// this size to PollNextOverlayEvent as uncbVREvent.
static_assert(sizeof(VREvent_t) == 64);

enum EVRApplicationType {
  VRApplication_Other = 0,
  VRApplication_Scene = 1,
  VRApplication_Overlay = 2,
  VRApplication_Background = 3,
  VRApplication_Utility = 4,
};

enum EVRInitError {
  VRInitError_None = 0,
  VRInitError_Unknown = 1,
  VRInitError_Init_InstallationNotFound = 100,
  // VR_Init itself reports this error when the runtime connects but rejects IVRSystem_Version.
  VRInitError_Init_InterfaceNotFound = 105,
  VRInitError_Init_HmdNotFound = 108,
  VRInitError_Init_NotInitialized = 110,
  VRInitError_Init_NoServerForBackgroundApp = 121,
};

enum EVROverlayError {
  VROverlayError_None = 0,
  VROverlayError_UnknownOverlay = 10,
  VROverlayError_InvalidHandle = 11,
  VROverlayError_PermissionDenied = 12,
  VROverlayError_OverlayLimitExceeded = 13,
  VROverlayError_WrongVisibilityType = 14,
  VROverlayError_KeyTooLong = 15,
  VROverlayError_NameTooLong = 16,
  VROverlayError_KeyInUse = 17,
  VROverlayError_WrongTransformType = 18,
  VROverlayError_InvalidTrackedDevice = 19,
  VROverlayError_InvalidParameter = 20,
  VROverlayError_RequestFailed = 23,
  VROverlayError_InvalidTexture = 24,
};

enum VROverlayFlags {
  VROverlayFlags_IsPremultiplied = 1 << 21,
};

class IVRSystem {
 public:
  // For Vulkan the instance must be passed; for other texture types the default null is enough.
  virtual void GetOutputDevice(
    uint64_t* pnDevice,
    ETextureType textureType,
    VkInstance_T* pInstance = nullptr)
    = 0;
  // Transforms from the seated zero pose into standing coordinates, so seated placements can be
  // expressed in the standing universe.
  virtual HmdMatrix34_t GetSeatedZeroPoseToStandingAbsoluteTrackingPose() = 0;
  // Fills up to unTrackedDevicePoseArrayCount poses, indexed by device index; a count of 1 asks
  // for the headset alone.
  virtual void GetDeviceToAbsoluteTrackingPose(
    ETrackingUniverseOrigin eOrigin,
    float fPredictedSecondsToPhotonsFromNow,
    TrackedDevicePose_t* pTrackedDevicePoseArray,
    uint32_t unTrackedDevicePoseArrayCount)
    = 0;
  virtual const char* GetRuntimeVersion() = 0;

 protected:
  // Protected and non-virtual, so callers cannot delete an interface that the runtime hands out
  // through VR_GetGenericInterface.
  ~IVRSystem() = default;
};

static const char* const IVRSystem_Version = "IVRSystem_022";

class IVROverlay {
 public:
  virtual EVROverlayError CreateOverlay(
    const char* pchOverlayKey,
    const char* pchOverlayName,
    VROverlayHandle_t* pOverlayHandle)
    = 0;
  virtual EVROverlayError DestroyOverlay(VROverlayHandle_t ulOverlayHandle) = 0;
  virtual const char* GetOverlayErrorNameFromEnum(EVROverlayError error) = 0;
  virtual EVROverlayError SetOverlayFlag(
    VROverlayHandle_t ulOverlayHandle,
    VROverlayFlags eOverlayFlag,
    bool bEnabled)
    = 0;
  virtual EVROverlayError SetOverlayAlpha(
    VROverlayHandle_t ulOverlayHandle,
    float fAlpha)
    = 0;
  virtual EVROverlayError SetOverlayWidthInMeters(
    VROverlayHandle_t ulOverlayHandle,
    float fWidthInMeters)
    = 0;
  virtual EVROverlayError SetOverlayCurvature(
    VROverlayHandle_t ulOverlayHandle,
    float fCurvature)
    = 0;
  virtual EVROverlayError SetOverlayTextureBounds(
    VROverlayHandle_t ulOverlayHandle,
    const VRTextureBounds_t* pOverlayTextureBounds)
    = 0;
  virtual EVROverlayError SetOverlayTransformAbsolute(
    VROverlayHandle_t ulOverlayHandle,
    ETrackingUniverseOrigin eTrackingOrigin,
    const HmdMatrix34_t* pmatTrackingOriginToOverlayTransform)
    = 0;
  virtual EVROverlayError SetOverlayTransformTrackedDeviceRelative(
    VROverlayHandle_t ulOverlayHandle,
    TrackedDeviceIndex_t unTrackedDevice,
    const HmdMatrix34_t* pmatTrackedDeviceToOverlayTransform)
    = 0;
  virtual EVROverlayError ShowOverlay(VROverlayHandle_t ulOverlayHandle) = 0;
  virtual EVROverlayError HideOverlay(VROverlayHandle_t ulOverlayHandle) = 0;
  // Returns false when the overlay has no queued event; uncbVREvent should be sizeof(VREvent_t).
  virtual bool PollNextOverlayEvent(
    VROverlayHandle_t ulOverlayHandle,
    VREvent_t* pEvent,
    uint32_t uncbVREvent)
    = 0;
  virtual EVROverlayError SetOverlayTexture(
    VROverlayHandle_t ulOverlayHandle,
    const Texture_t* pTexture)
    = 0;
  // Blocks until the next frame or until nTimeoutMs milliseconds pass.
  virtual EVROverlayError WaitFrameSync(uint32_t nTimeoutMs) = 0;

 protected:
  ~IVROverlay() = default;
};

static const char* const IVROverlay_Version = "IVROverlay_027";

// The runtime library's entry points.
VR_INTERFACE uint32_t VR_CALLTYPE VR_InitInternal2(
  EVRInitError* peError,
  EVRApplicationType eApplicationType,
  const char* pStartupInfo);
VR_INTERFACE void VR_CALLTYPE VR_ShutdownInternal();
VR_INTERFACE bool VR_CALLTYPE VR_IsHmdPresent();
VR_INTERFACE bool VR_CALLTYPE VR_IsRuntimeInstalled();
VR_INTERFACE bool VR_CALLTYPE
VR_IsInterfaceVersionValid(const char* pchInterfaceVersion);
VR_INTERFACE void* VR_CALLTYPE
VR_GetGenericInterface(const char* pchInterfaceVersion, EVRInitError* peError);
// Changes with each new connection; COpenVRContext compares it to decide whether its cached
// pointers are stale.
VR_INTERFACE uint32_t VR_CALLTYPE VR_GetInitToken();

// The interfaces of the current connection, looked up once per connection
// and per module; a new connection (a new init token) drops them.
class COpenVRContext {
 public:
  COpenVRContext() {
    Clear();
  }
  // Keeps m_initToken, so the next accessor call looks the interfaces up again even if the token
  // is unchanged.
  void Clear() {
    m_pVRSystem = nullptr;
    m_pVROverlay = nullptr;
  }

  IVRSystem* VRSystem() {
    CheckClear();
    if (!m_pVRSystem) {
      // The error is discarded: a failed lookup leaves the pointer null, and the next call tries
      // again.
      EVRInitError error {};
      m_pVRSystem
        = static_cast<IVRSystem*>(VR_GetGenericInterface(IVRSystem_Version, &error));
    }
    return m_pVRSystem;
  }
  IVROverlay* VROverlay() {
    CheckClear();
    if (!m_pVROverlay) {
      EVRInitError error {};
      m_pVROverlay = static_cast<IVROverlay*>(
        VR_GetGenericInterface(IVROverlay_Version, &error));
    }
    return m_pVROverlay;
  }

 private:
  void CheckClear() {
    // For example, pointers cached under token 1 are dropped on the first access after a reconnect
    // that yields token 2.
    if (VR_GetInitToken() != m_initToken) {
      Clear();
      m_initToken = VR_GetInitToken();
    }
  }

  uint32_t m_initToken {};
  IVRSystem* m_pVRSystem {};
  IVROverlay* m_pVROverlay {};
};

// The function-local static gives one lazily built context per module.
inline COpenVRContext& OpenVRInternal_ModuleContext() {
  static COpenVRContext context;
  return context;
}

inline IVRSystem* VRSystem() {
  return OpenVRInternal_ModuleContext().VRSystem();
}
inline IVROverlay* VROverlay() {
  return OpenVRInternal_ModuleContext().VROverlay();
}

// Connects to the runtime; returns the system interface, or null with the
// reason in *peError.
inline IVRSystem* VR_Init(
  EVRInitError* peError,
  EVRApplicationType eApplicationType,
  const char* pStartupInfo = nullptr) {
  IVRSystem* system = nullptr;
  EVRInitError error = VRInitError_None;
  // The returned token is ignored, because the context reads it through VR_GetInitToken when it
  // needs it.
  VR_InitInternal2(&error, eApplicationType, pStartupInfo);
  // Cleared whatever the result, so no pointer from an earlier connection survives even if the
  // runtime reuses a token.
  OpenVRInternal_ModuleContext().Clear();
  if (error == VRInitError_None) {
    if (VR_IsInterfaceVersionValid(IVRSystem_Version)) {
      system = VRSystem();
    } else {
      // Closes the connection just opened, so that a failed VR_Init leaves no connection behind.
      VR_ShutdownInternal();
      error = VRInitError_Init_InterfaceNotFound;
    }
  }
  // peError may be null when the caller only needs the returned pointer.
  if (peError) {
    *peError = error;
  }
  return system;
}

inline void VR_Shutdown() {
  VR_ShutdownInternal();
}

}// namespace vr
