/*
 * Mirrors the host's overlay slots as SteamVR overlays from a worker thread. The constructor
 * starts the worker. Each loop of the worker finishes any deferred runtime shutdown, checks for
 * the SteamVR monitor process and a headset, connects, runs Tick and then waits on SteamVR's frame
 * sync. The owner's thread hands in frames through UpdateOverlay and removes pages through
 * DestroyOverlay. Both threads share mOverlays, mVRSystem and mVROverlay under mMutex. A reset on
 * either thread drops the interfaces and every handle, but VR_Shutdown itself runs only on the
 * worker, or when no worker is registered, through mShutdownPending.
 */
#include "OpenVRClient.h"

#include <d3d11.h>
#include <windows.h>

#include <wil/resource.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "ScopedTraceActivity.h"
#include "WtsApiEx.h"
#include "dprint.h"

namespace {

// SteamVR's frame sync returns after this long at the latest.
constexpr uint32_t FrameSyncTimeoutMs = 16;
// The pause after an update cycle that lost the connection.
constexpr DWORD ReconnectDelayMs = 16;
// How often the worker looks for SteamVR and a headset.
constexpr DWORD PollIntervalMs = 1000;
// The origin's height when the runtime's seated zero pose has none.
constexpr float DefaultOriginHeight = 1.22f;

// Raw ticks; IsOpenXRLayerActive compares differences of these against mPerformanceFrequency, the
// ticks per second.
int64_t PerformanceCounter() {
  LARGE_INTEGER value {};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

// mError holds GetLastError's code when mSucceeded is false; mFound means something only when it
// is true.
struct ProcessSearch {
  bool mSucceeded {};
  bool mFound {};
  DWORD mError {};
};

// SteamVR's monitor runs under exactly this name.
constexpr std::wstring_view VRMonitorName {L"vrmonitor.exe"};

// An exact, case-sensitive comparison of the whole name; a null name never matches.
bool IsVRMonitor(const wchar_t* processName) {
  return processName && processName == VRMonitorName;
}

// Level 1 asks for the extended records, which the enumeration writes through the LPWSTR*
// parameter, hence the cast; the list is freed with the matching type and count once it has been
// searched.
ProcessSearch FindVRMonitorInSession() {
  DWORD level = 1;
  PWTS_PROCESS_INFO_EXW processes = nullptr;
  DWORD count = 0;
  if (!WTSEnumerateProcessesExW(
        WTS_CURRENT_SERVER_HANDLE,
        &level,
        WTS_CURRENT_SESSION,
        reinterpret_cast<LPWSTR*>(&processes),
        &count)) {
    return {.mError = GetLastError()};
  }
  const auto found = std::any_of(processes, processes + count, [](const auto& process) {
    return IsVRMonitor(process.pProcessName);
  });
  WTSFreeMemoryExW(WTSTypeProcessInfoLevel1, processes, count);
  return {.mSucceeded = true, .mFound = found};
}

// The older enumeration lists every session's processes; this keeps to the
// caller's session like the extended one.
ProcessSearch FindVRMonitorInSessionWithoutEx() {
  // The caller's own session, used to filter the list, which spans every session.
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
    return {.mError = GetLastError()};
  }
  PWTS_PROCESS_INFOW processes = nullptr;
  DWORD count = 0;
  if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count)) {
    return {.mError = GetLastError()};
  }
  const auto found
    = std::any_of(processes, processes + count, [session](const auto& process) {
        return process.SessionId == session && IsVRMonitor(process.pProcessName);
      });
  WTSFreeMemory(processes);
  return {.mSucceeded = true, .mFound = found};
}

// Tries the extended enumeration first and falls back to the older one only when the extended call
// is not implemented. The static sLastResult is shared by every call.
bool IsSteamVRRunning() {
  ScopedTraceActivity activity {"IsSteamVRRunning()", std::source_location::current()};
  // The answer of the last enumeration that succeeded.
  static std::atomic<bool> sLastResult {false};

  auto search = FindVRMonitorInSession();
  // Systems without the extended enumeration (Wine) still have the old one.
  if (!search.mSucceeded && search.mError == ERROR_CALL_NOT_IMPLEMENTED) {
    search = FindVRMonitorInSessionWithoutEx();
  }
  if (search.mSucceeded) {
    sLastResult = search.mFound;
    return search.mFound;
  }
  // The process list changed while it was being read; keep the last answer.
  if (search.mError == ERROR_BAD_LENGTH) {
    return sLastResult;
  }
  // Any other failure is logged and reported as not running, so the worker waits for the next
  // poll.
  DPrintError("WTSEnumerateProcessesExW() failed with {}", search.mError);
  return false;
}

// The default argument records the caller's location, so the log names the failing call site and
// not this function.
bool CheckOverlayError(
  vr::EVROverlayError error,
  std::string_view operation,
  const std::source_location& location = std::source_location::current()) {
  if (error == vr::VROverlayError_None) {
    return true;
  }
  DPrintVerbose(
    "OpenVR error in IVROverlay::{}: {} @ {}:{} ({})",
    operation,
    vr::VROverlay()->GetOverlayErrorNameFromEnum(error),
    location.file_name(),
    location.line(),
    location.function_name());
  return false;
}

// Checks a run of overlay calls and keeps the first failure.
struct OverlayCallCheck {
  // Callers chain these calls with &&, which stops at the first false, so the error and operation
  // stored are those of the first failure.
  bool operator()(
    vr::EVROverlayError error,
    std::string_view operation,
    const std::source_location& location = std::source_location::current()) {
    if (CheckOverlayError(error, operation, location)) {
      return true;
    }
    mError = error;
    mOperation = operation;
    return false;
  }

  vr::EVROverlayError mError {vr::VROverlayError_None};
  std::string_view mOperation;
};

// The slot's opacity faded by how far the headset's level gaze misses the
// page.
float FadedAlpha(const Pose& origin, const Pose& hmd, const IPC::Overlay& slot) {
  // The slot's pose is relative to the origin, so it is composed with the origin before the gaze
  // distance is measured against the headset.
  const auto pose = PoseMultiply(origin, slot.mPose);
  return GazeFadedAlpha(
    slot.mAlpha,
    GazeDistanceToOverlay(hmd, pose, slot.mWidth, slot.mHeight),
    {slot.mFadeStartDistance, slot.mFadeEndDistance, slot.mFadeMinimumAlpha});
}

// Keeps the value in SteamVR's opacity range; for example 1.3 becomes 1 and -0.2 becomes 0.
float ClampAlpha(float alpha) {
  return std::clamp(alpha, 0.0f, 1.0f);
}

}// namespace

// The usual unit-quaternion rotation matrix, with the position in the last column; the identity
// quaternion (0, 0, 0, 1) gives identity rows. The quaternion is not normalised here.
vr::HmdMatrix34_t PoseToHmdMatrix34(const Pose& pose) {
  const auto& [x, y, z, w] = pose.orientation;
  const auto& p = pose.position;
  return {{
    {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), p.x},
    {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), p.y},
    {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), p.z},
  }};
}

Pose YawPoseFromHmdMatrix34(const vr::HmdMatrix34_t& matrix) {
  const auto& m = matrix.m;
  // For a pure rotation of θ about y, row 0 is (cos θ, 0, sin θ), so atan2 gives θ back; for θ =
  // 90°, m[0][2] = 1 and m[0][0] = 0 give π/2.
  const float yaw = std::atan2(m[0][2], m[0][0]);
  return {
    QuaternionFromAxisAngle({0, 1, 0}, yaw),
    {m[0][3], m[1][3], m[2][3]},
  };
}

OpenVRClient::OpenVRClient(IPC::SharedMemory* sharedMemory, SharedMemoryOwnership& ownership)
  : mSharedMemory(sharedMemory),
    mOwnership(ownership),
    mHMDPose(PoseIdentity()),
    mOrigin(PoseIdentity()) {
  ScopedTraceActivity activity {
    "OpenVRClient::OpenVRClient()", std::source_location::current()};
  // Read before the worker starts, because the worker's Tick divides time by it.
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  mPerformanceFrequency = frequency.QuadPart;
  // Started last, in the body, so that every member is initialised before the worker can touch it.
  mThread.Start([this](const WakeableThread& thread) { OpenVRThread(thread); });
}

OpenVRClient::~OpenVRClient() {
  ScopedTraceActivity activity {
    "OpenVRClient::~OpenVRClient()", std::source_location::current()};
  Stop();
}

void OpenVRClient::Stop() {
  // Makes a second call, such as the destructor's after an explicit Stop, do nothing.
  if (std::exchange(mStopped, true)) {
    return;
  }
  // The worker is joined first so it cannot reconnect; it clears its thread ID on the way out, so
  // the Reset below runs any pending VR_Shutdown on this thread.
  mThread.Stop();
  Reset();
  // Only now: a running worker could set the bit again. A block that
  // another host took over is that host's to write.
  if (!IPC::IsTakenOver(*mSharedMemory, GetCurrentProcessId())) {
    IPC::AtomicClearFlags(mSharedMemory->mFlags, IPC::SharedMemoryFlags::CurvatureSupported);
  }
}

void OpenVRClient::OpenVRThread(const WakeableThread& thread) {
  // Returning here leaves mWorkerThreadId empty, so resets on the owner's thread shut the runtime
  // down themselves.
  if (!vr::VR_IsRuntimeInstalled()) {
    DPrintVerbose("Stopping OpenVR support, no runtime installed.");
    return;
  }
  {
    std::scoped_lock lock {mMutex};
    // Once this is set, resets on other threads leave VR_Shutdown pending for this thread.
    mWorkerThreadId = std::this_thread::get_id();
  }

  DPrintVerbose("Initializing OpenVR support");
  while (!thread.StopRequested()) {
    {
      std::scoped_lock lock {mMutex};
      CompletePendingShutdown();
    }
    // The checks short-circuit, so VR_Init is only tried once the monitor process and a headset
    // are present; otherwise the worker sleeps for the poll interval, which Stop can cut short.
    if (!(IsSteamVRRunning() && vr::VR_IsHmdPresent() && InitializeOpenVR())) {
      thread.WaitForStop(PollIntervalMs);
      continue;
    }
    Tick();
    vr::IVROverlay* overlay = nullptr;
    {
      std::scoped_lock lock {mMutex};
      // Copied under the lock so the wait below runs without it and does not block the owner's
      // thread for up to 16 ms. A reset meanwhile only marks the shutdown pending, so the runtime
      // stays up until this thread finishes it.
      overlay = mVROverlay;
    }
    if (overlay) {
      overlay->WaitFrameSync(FrameSyncTimeoutMs);
    } else {
      // No overlay interface means this cycle reset the connection; the worker pauses briefly
      // before trying to reconnect.
      thread.WaitForStop(ReconnectDelayMs);
    }
  }

  DPrintVerbose("Shutting down OpenVR support - stop requested");
  {
    std::scoped_lock lock {mMutex};
    // Cleared before the final Reset, so that Reset runs VR_Shutdown right away on this thread.
    mWorkerThreadId = {};
  }
  Reset();
  DPrintInfo("Exiting OpenVR thread");
}

bool OpenVRClient::InitializeOpenVR() {
  vr::IVRSystem* system = nullptr;
  vr::IVROverlay* overlay = nullptr;
  {
    std::scoped_lock lock {mMutex};
    // Both interfaces are needed. After a failed overlay step the system interface survives, and
    // only the missing piece is retried.
    if (mVRSystem && mVROverlay) {
      return true;
    }
    // A reset on another thread may have left the old connection open.
    CompletePendingShutdown();
    system = mVRSystem;
    overlay = mVROverlay;
  }

  ScopedTraceActivity activity {
    "OpenVRClient::InitializeOpenVR()", std::source_location::current()};
  DPrintInfo("Initializing OpenVR");

  // Only the worker connects, and no other thread calls the runtime until
  // both interfaces are stored, so this part runs without the mutex.
  if (!system) {
    auto error = vr::VRInitError_None;
    system = vr::VR_Init(&error, vr::VRApplication_Background);
    if (!system) {
      DPrintError("Failed to get an OpenVR IVRSystem: {}", static_cast<int32_t>(error));
      return false;
    }
    DPrintInfo("Initialized OpenVR, runtime v{}", system->GetRuntimeVersion());
    uint64_t adapter = 0;
    system->GetOutputDevice(&adapter, vr::TextureType_DirectX, nullptr);
    DPrintInfo(L"OpenVR requested adapter {:#x}", adapter);
    {
      std::scoped_lock lock {mMutex};
      // Stored before the origin is worked out, because UpdateHMDPose reads the system interface
      // through mVRSystem.
      mVRSystem = system;
    }

    auto origin
      = YawPoseFromHmdMatrix34(system->GetSeatedZeroPoseToStandingAbsoluteTrackingPose());
    // A seated zero pose at height zero counts as none. The current headset yaw and position then
    // become the origin, lifted to the default height.
    if (std::abs(origin.position.y) < FLT_EPSILON) {
      UpdateHMDPose();
      origin = mHMDPose;
      origin.position.y = DefaultOriginHeight;
    }
    std::scoped_lock lock {mMutex};
    mOrigin = origin;
  }

  if (!overlay) {
    overlay = vr::VROverlay();
    if (!overlay) {
      DPrintError("Failed to get an OpenVR IVROverlay");
      return false;
    }
    // The welcome timestamp goes into the block only while the block is still this host's.
    if (mOwnership.Check()) {
      mSharedMemory->mWelcomeShownSince = PerformanceCounter();
    }
  }
  DPrintInfo("Initialized OpenVR overlay system");

  std::scoped_lock lock {mMutex};
  mVROverlay = overlay;
  // Records handed in while disconnected are created and pushed now. A failure that resets the
  // connection clears mVROverlay, which ends the loop and makes the result false.
  for (auto& [id, entry]: mOverlays) {
    InitializeOverlay(entry);
    UpdateOverlay(entry);
    if (!mVROverlay) {
      break;
    }
  }
  return mVRSystem && mVROverlay;
}

void OpenVRClient::CompletePendingShutdown() {
  if (mShutdownPending) {
    vr::VR_Shutdown();
    mShutdownPending = false;
  }
}

void OpenVRClient::InitializeOverlay(Overlay& overlay) {
  ScopedTraceActivity activity {
    "OpenVRClient::InitializeOverlay()",
    std::source_location::current(),
    TraceUInt64 {"ID", overlay.mIPC->mId},
    TraceUInt64 {"OpenVRHandle", overlay.mHandle}};
  // Pages that already have a handle, or that SteamVR refused, are skipped; resets keep mRefused,
  // so a refused page stays out across reconnects.
  if (overlay.mHandle || overlay.mRefused) {
    return;
  }
  const auto id = overlay.mIPC->mId;
  // The slot ID keeps each page's overlay key distinct.
  const auto key = fmt::format("CorVaneVR.{}", id);
  const auto name = fmt::format("CorvaneVR.{}", id);
  OverlayCallCheck check;
  const bool ok
    = check(
        mVROverlay->CreateOverlay(key.c_str(), name.c_str(), &overlay.mHandle),
        "CreateOverlay")
    && check(
      mVROverlay->SetOverlayAlpha(overlay.mHandle, ClampAlpha(overlay.mIPC->mAlpha)),
      "SetOverlayAlpha")
    && check(
      mVROverlay->SetOverlayFlag(
        overlay.mHandle, vr::VROverlayFlags_IsPremultiplied, true),
      "SetOverlayFlag");
  // A refused value drops only this page; any other error resets the whole connection.
  if (!ok) {
    OnOverlayCallFailed(overlay, check.mError, check.mOperation);
  }
}

void OpenVRClient::UpdateOverlay(
  IPC::Overlay* slot,
  ID3D11Texture2D* texture,
  uint32_t width,
  uint32_t height) {
  ScopedTraceActivity activity {
    "OpenVRClient::UpdateOverlay(...)",
    std::source_location::current(),
    TraceUInt64 {"ID", slot->mId},
    TraceUInt64 {"FrameCount", slot->mFrameCount}};
  std::scoped_lock lock {mMutex};
  // A new ID value-initialises the record, so it starts with no handle and is neither shown nor
  // refused.
  auto& overlay = mOverlays[slot->mId];
  overlay.mIPC = slot;
  overlay.mTexture = texture;
  overlay.mWidth = width;
  overlay.mHeight = height;
  // While disconnected the record is only stored; InitializeOpenVR creates and pushes it on the
  // next connection.
  if (mVROverlay) {
    InitializeOverlay(overlay);
    UpdateOverlay(overlay);
  }
}

void OpenVRClient::UpdateOverlay(Overlay& overlay) {
  ScopedTraceActivity activity {
    "OpenVRClient::UpdateOverlay(Overlay)",
    std::source_location::current(),
    TraceUInt64 {"ID", overlay.mIPC->mId},
    TraceUInt64 {"OpenVRHandle", overlay.mHandle}};
  // Without a handle (never created, refused, or cleared by a reset) there is nothing to push.
  if (!overlay.mHandle) {
    return;
  }
  auto& slot = *overlay.mIPC;
  const auto handle = overlay.mHandle;

  D3D11_TEXTURE2D_DESC desc {};
  overlay.mTexture->GetDesc(&desc);
  // The page's share of the texture, from its top-left corner; for example a 1920×1080 page in a
  // 2048×2048 texture gives bounds up to 0.9375 and about 0.527.
  const vr::VRTextureBounds_t bounds {
    0,
    0,
    static_cast<float>(overlay.mWidth) / static_cast<float>(desc.Width),
    static_cast<float>(overlay.mHeight) / static_cast<float>(desc.Height),
  };

  const auto flags = IPC::AtomicLoadFlags(slot.mFlags);
  const bool headLocked = IPC::HasFlag(flags, IPC::OverlayFlags::HeadLocked);
  // Head-locked slots hold a pose relative to the headset and go in as is; the others are relative
  // to the origin and are composed with it for the standing universe.
  const auto transform
    = PoseToHmdMatrix34(headLocked ? slot.mPose : PoseMultiply(mOrigin, slot.mPose));
  const vr::Texture_t texture {
    overlay.mTexture, vr::TextureType_DirectX, vr::ColorSpace_Auto};

  OverlayCallCheck check;
  const bool ok
    = check(
        mVROverlay->SetOverlayTextureBounds(handle, &bounds), "SetOverlayTextureBounds")
    && check(
      mVROverlay->SetOverlayWidthInMeters(handle, slot.mWidth), "SetOverlayWidthInMeters")
    && (headLocked ? check(
          mVROverlay->SetOverlayTransformTrackedDeviceRelative(
            handle, vr::k_unTrackedDeviceIndex_Hmd, &transform),
          "SetOverlayTransformTrackedDeviceRelative")
                   : check(
                     mVROverlay->SetOverlayTransformAbsolute(
                       handle, vr::TrackingUniverseStanding, &transform),
                     "SetOverlayTransformAbsolute"))
    && check(
      mVROverlay->SetOverlayCurvature(handle, slot.mCurvature), "SetOverlayCurvature")
    // Fading slots get their opacity from every update cycle; the others
    // from here, so that opacity changes in edit mode reach SteamVR.
    && (IPC::HasFlag(flags, IPC::OverlayFlags::FadeOut)
        || check(
          mVROverlay->SetOverlayAlpha(handle, ClampAlpha(slot.mAlpha)), "SetOverlayAlpha"))
    && check(mVROverlay->SetOverlayTexture(handle, &texture), "SetOverlayTexture");
  if (!ok) {
    OnOverlayCallFailed(overlay, check.mError, check.mOperation);
  }
}

void OpenVRClient::OnOverlayCallFailed(
  Overlay& overlay,
  vr::EVROverlayError error,
  std::string_view operation) {
  // Every other error goes through ResetLocked, which drops the connection and all handles;
  // callers check mVROverlay afterwards and stop when it is null.
  if (error != vr::VROverlayError_InvalidParameter) {
    ResetLocked();
    return;
  }
  // SteamVR refuses a value of this one page, such as a width of zero or
  // less, and would refuse it at every connection: the page stays out of
  // SteamVR, and the connection and the other pages stay up.
  DPrintWarning(
    "SteamVR refused IVROverlay::{} for overlay {}; it is not shown in SteamVR",
    operation,
    overlay.mIPC->mId);
  // The handle is zero when CreateOverlay itself was refused.
  if (overlay.mHandle) {
    mVROverlay->DestroyOverlay(overlay.mHandle);
  }
  overlay.mHandle = vr::k_ulOverlayHandleInvalid;
  overlay.mShown = false;
  overlay.mRefused = true;
}

void OpenVRClient::DestroyOverlay(uint64_t overlayId) {
  ScopedTraceActivity activity {
    "OpenVRClient::DestroyOverlay",
    std::source_location::current(),
    TraceUInt64 {"OverlayID", overlayId}};
  std::scoped_lock lock {mMutex};
  const auto it = mOverlays.find(overlayId);
  if (it == mOverlays.end()) {
    return;
  }
  // Read before the erase. SteamVR is only asked to destroy the overlay while connected; after a
  // reset the handles are already invalid.
  const auto handle = it->second.mHandle;
  mOverlays.erase(it);
  if (handle && mVROverlay) {
    mVROverlay->DestroyOverlay(handle);
  }
}

void OpenVRClient::UpdateAllOverlays() {
  std::scoped_lock lock {mMutex};
  if (!(mVRSystem && mVROverlay)) {
    return;
  }
  for (auto& [id, overlay]: mOverlays) {
    if (overlay.mHandle) {
      UpdateOverlay(overlay);
      // A failed push resets the connection, and the remaining records have lost their handles, so
      // the loop stops.
      if (!mVROverlay) {
        return;
      }
    }
  }
}

void OpenVRClient::HideAllOverlays() {
  ScopedTraceActivity activity {
    "OpenVRClient::HideAllOverlays()", std::source_location::current()};
  // Called with the lock held and the connection up. Clearing mShown on every record makes Tick
  // show each page again once the OpenXR layer goes quiet.
  for (auto& [id, overlay]: mOverlays) {
    if (overlay.mHandle) {
      mVROverlay->HideOverlay(overlay.mHandle);
    }
    overlay.mShown = false;
  }
}

void OpenVRClient::UpdateHMDPose() {
  ScopedTraceActivity activity {
    "OpenVRClient::UpdateHMDPose()", std::source_location::current()};
  vr::TrackedDevicePose_t pose {};
  // Index 0 is the headset. An invalid or disconnected pose leaves the last known pose in place,
  // and only its yaw is kept.
  mVRSystem->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0, &pose, 1);
  if (pose.bDeviceIsConnected && pose.bPoseIsValid) {
    mHMDPose = YawPoseFromHmdMatrix34(pose.mDeviceToAbsoluteTracking);
  }
}

void OpenVRClient::Reset() {
  std::scoped_lock lock {mMutex};
  ResetLocked();
}

void OpenVRClient::ResetLocked() {
  ScopedTraceActivity activity {"OpenVRClient::Reset()", std::source_location::current()};
  // Does nothing to the connection when none is up. Otherwise it drops both interfaces and every
  // handle but keeps the records, with their slots, textures and mRefused, so a reconnect can
  // create the pages again.
  if (mVRSystem) {
    DPrintVerbose("OpenVRClient::Reset");
    mVRSystem = nullptr;
    mVROverlay = nullptr;
    for (auto& [id, overlay]: mOverlays) {
      overlay.mHandle = vr::k_ulOverlayHandleInvalid;
      overlay.mShown = false;
    }
    mShutdownPending = true;
  }
  const auto worker = mWorkerThreadId;
  // VR_Shutdown runs here only on the worker or when no worker is registered. Otherwise the worker
  // finishes it at the start of its next cycle or in InitializeOpenVR.
  if (worker == std::thread::id {} || worker == std::this_thread::get_id()) {
    CompletePendingShutdown();
  }
}

bool OpenVRClient::IsOpenXRLayerActive() const {
  // True when the layer's last frame is less than one second old; at 10,000,000 ticks per second,
  // a frame 5,000,000 ticks ago counts as active.
  return PerformanceCounter() - mSharedMemory->mLastOpenXRFrameTime
    < mPerformanceFrequency;
}

void OpenVRClient::Tick() {
  ScopedTraceActivity activity {"OpenVRClient::Tick()", std::source_location::current()};
  std::scoped_lock lock {mMutex};
  if (!(mVRSystem && mVROverlay)) {
    return;
  }

  vr::VREvent_t event {};
  for (const auto& [id, overlay]: mOverlays) {
    if (!overlay.mHandle) {
      continue;
    }
    // Every page's event queue is drained each cycle, and a Quit on any page drops the whole
    // connection.
    while (mVROverlay->PollNextOverlayEvent(overlay.mHandle, &event, sizeof(event))) {
      if (event.eventType == vr::VREvent_Quit) {
        DPrintInfo("OpenVR shutting down, detaching");
        ResetLocked();
        return;
      }
    }
  }

  // The curvature bit below is written into the block.
  if (!mOwnership.Check()) {
    return;
  }
  // A page is shown either in the game's layers or in SteamVR, never both.
  if (IsOpenXRLayerActive()) {
    IPC::AtomicClearFlags(
      mSharedMemory->mFlags, IPC::SharedMemoryFlags::CurvatureSupported);
    HideAllOverlays();
    return;
  }
  IPC::AtomicSetFlags(mSharedMemory->mFlags, IPC::SharedMemoryFlags::CurvatureSupported);

  bool recentered = false;
  // mRecenterCount starts at zero, so a non-zero count in the block recenters on the first cycle.
  // A change makes the headset's current yaw and position the new origin.
  if (mSharedMemory->mRecenterCount != mRecenterCount) {
    mRecenterCount = mSharedMemory->mRecenterCount;
    UpdateHMDPose();
    mOrigin = mHMDPose;
    recentered = true;
  }

  // The headset pose is read at most once a cycle, and only when some slot fades; this test covers
  // records without handles too.
  const bool anyFading = std::any_of(mOverlays.begin(), mOverlays.end(), [](auto& entry) {
    return IPC::HasFlag(
      IPC::AtomicLoadFlags(entry.second.mIPC->mFlags), IPC::OverlayFlags::FadeOut);
  });
  if (anyFading) {
    UpdateHMDPose();
  }

  for (auto& [id, overlay]: mOverlays) {
    if (!overlay.mHandle) {
      continue;
    }
    // After a recenter each page gets its new transform. That push can reset the connection, which
    // ends the cycle, or refuse the page, which skips it.
    if (recentered) {
      UpdateOverlay(overlay);
      if (!mVROverlay) {
        return;
      }
      if (!overlay.mHandle) {
        continue;
      }
    }
    auto& slot = *overlay.mIPC;
    const auto flags = IPC::AtomicLoadFlags(slot.mFlags);
    bool visible = !IPC::HasFlag(flags, IPC::OverlayFlags::Hidden);
    if (visible && IPC::HasFlag(flags, IPC::OverlayFlags::FadeOut)) {
      const auto alpha = FadedAlpha(mOrigin, mHMDPose, slot);
      // Below the faded-out threshold the page is hidden rather than drawn almost transparent.
      if (alpha < GazeFadedOutAlpha) {
        visible = false;
      } else if (const auto error = mVROverlay->SetOverlayAlpha(overlay.mHandle, ClampAlpha(alpha));
                 !CheckOverlayError(error, "SetOverlayAlpha")) {
        // A refused alpha drops just this page; any other error reset the connection, which ends
        // the cycle.
        OnOverlayCallFailed(overlay, error, "SetOverlayAlpha");
        if (!mVROverlay) {
          return;
        }
        continue;
      }
    }
    // ShowOverlay and HideOverlay are only called on a change, with mShown tracking the last state
    // sent.
    if (visible != overlay.mShown) {
      if (visible) {
        mVROverlay->ShowOverlay(overlay.mHandle);
      } else {
        mVROverlay->HideOverlay(overlay.mHandle);
      }
      overlay.mShown = visible;
    }
  }
}
