// Frame submission: attach to a live host, hold its mutex for the whole
// frame, append one quad per visible overlay after the game's layers.

#include <windows.h>

#include <wil/resource.h>
#include <wil/result.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <source_location>

#include "CorvaneXrSession.h"
#include "D3D11ScopedDeviceContextStateChange.h"
#include "ScopedTraceActivity.h"
#include "dprint.h"

namespace {

int64_t PerformanceCounter() {
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Owns one acquisition of the host's mutex.
class MutexOwnership {
 public:
  explicit MutexOwnership(HANDLE mutex) noexcept : mMutex(mutex) {
  }
  MutexOwnership(const MutexOwnership&) = delete;
  MutexOwnership& operator=(const MutexOwnership&) = delete;
  ~MutexOwnership() {
    // A mutex that cannot be released leaves the host blocked for ever.
    FAIL_FAST_IF_WIN32_BOOL_FALSE(ReleaseMutex(mMutex));
  }

 private:
  HANDLE mMutex;
};

// Empty while the host holds the mutex: the game's frame never waits for
// another process, which may hold it for long (loading its pages) or, hung,
// for good. A host killed while holding it leaves it abandoned: the layer
// simply takes it over.
std::optional<MutexOwnership> AcquireMutex(HANDLE mutex) {
  ScopedTraceActivity activity {
    "CorvaneXrSession::EndFrame()/AcquireMutex", std::source_location::current()};
  const auto result = WaitForSingleObjectEx(mutex, 0, FALSE);
  if (result == WAIT_TIMEOUT) {
    activity.StopWithResult("Busy");
    return std::nullopt;
  }
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    FAIL_FAST();
  }
  return std::optional<MutexOwnership> {std::in_place, mutex};
}

}// namespace

XrResult CorvaneXrSession::EndFrame(const XrFrameEndInfo* frameEndInfo) {
  ScopedTraceActivity activity {
    "CorvaneXrSession::EndFrame()", std::source_location::current()};
  const auto passThrough
    = [this, frameEndInfo] { return mNext->xrEndFrame(mSession, frameEndInfo); };

  if (!mSupported) {
    activity.StopWithResult("UnsupportedEnvironment");
    return passThrough();
  }
  if (XR_FAILED(LocateStageOnce(frameEndInfo))) {
    return passThrough();
  }
  if (frameEndInfo->layerCount == 0) {
    activity.StopWithResult("No game layers");
    return passThrough();
  }
  if (!HaveFeederProcess()) {
    return passThrough();
  }

  const auto shm = mSharedMemory->Get();
  const auto mutex = DuplicateFromFeeder(shm->mMutexHandle, GENERIC_ALL);
  if (!mutex) {
    activity.StopWithResult("Failed to DuplicateHandle for SHM mtuex");
    return passThrough();
  }
  const auto ownership = AcquireMutex(mutex.get());
  if (!ownership) {
    activity.StopWithResult("Host mutex busy");
    return passThrough();
  }

  // The block has no more slots than this, whatever its count says.
  const auto overlayCount = std::min<size_t>(
    shm->mOverlayCount, IPC::SharedMemory::MaxOverlayCount);
  if (overlayCount == 0) {
    activity.StopWithResult("No overlays");
    return passThrough();
  }

  RecenterIfRequested(frameEndInfo);

  // Kept from frame to frame, so a warm frame allocates nothing. The list
  // points into the quads, which must not move while it is built: the loop
  // adds at most overlayCount of them.
  mLayers.clear();
  mLayers.reserve(overlayCount + frameEndInfo->layerCount);
  mLayers.insert(
    mLayers.end(),
    frameEndInfo->layers,
    frameEndInfo->layers + frameEndInfo->layerCount);
  mQuads.clear();
  mQuads.reserve(overlayCount);

  D3D11ScopedDeviceContextStateChange stateChange {
    mContext.Get(), mContextState.get()};

  mSwapChains.resize(overlayCount);
  for (size_t i = 0;
       mSharedMemory && i < overlayCount && mLayers.size() < mMaxLayerCount;
       ++i) {
    const auto quad = CreateCompositionLayer(i, frameEndInfo->displayTime);
    if (!quad) {
      continue;
    }
    mQuads.push_back(*quad);
    mLayers.push_back(
      reinterpret_cast<const XrCompositionLayerBaseHeader*>(&mQuads.back()));
  }

  // A host that went away during the loop gets none of its quads shown.
  if (!mSharedMemory) {
    return passThrough();
  }

  auto extended = *frameEndInfo;
  extended.layerCount = static_cast<uint32_t>(mLayers.size());
  extended.layers = mLayers.data();
  shm->mLastOpenXRFrameTime = PerformanceCounter();

  ScopedTraceActivity nextActivity {
    "next_xrEndFrame",
    std::source_location::current(),
    TraceUInt64 {"TotalLayers", mLayers.size()},
    TraceUInt64 {"OverlayLayers", mQuads.size()}};
  const auto result = mNext->xrEndFrame(mSession, &extended);
  nextActivity.Stop();
  return result;
}

bool CorvaneXrSession::HaveFeederProcess() {
  ScopedTraceActivity activity {
    "HaveFeederProcess()", std::source_location::current()};
  const auto now = PerformanceCounter();

  if (!mSharedMemory) {
    auto mapping = SharedMemoryMapping::OpenExisting();
    if (!mapping) {
      activity.StopWithResult("Failed to open shared memory");
      return false;
    }
    mSharedMemory = std::move(*mapping);
    DPrintVerbose("Opened shared memory");
    // Whatever was opened during an earlier attach belongs to that host.
    mOverlays.clear();

    const auto shm = mSharedMemory->Get();
    const auto processId = shm->mFeederProcessId;
    if (processId == 0) {
      mSharedMemory.reset();
      activity.StopWithResult("No PID in SHM");
      return false;
    }
    const auto process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId);
    // Read before closing the previous handle can overwrite it.
    const auto error = GetLastError();
    mFeederProcess.reset(process);
    if (!process || process == INVALID_HANDLE_VALUE) {
      DPrintError("OpenProcess failed: {}", error);
      mSharedMemory.reset();
      activity.StopWithResult("OpenProcess failed");
      return false;
    }
    mFeederProcessId = processId;
    shm->mWelcomeShownSince = now;
  }

  const auto shm = mSharedMemory->Get();
  if (!IPC::HasFlag(
        IPC::AtomicLoadFlags(shm->mFlags),
        IPC::SharedMemoryFlags::OpenXREnabled)) {
    activity.StopWithResult("OpenXR support is disabled in configuration");
    return false;
  }

  const auto processId = shm->mFeederProcessId;
  if (processId == 0) {
    DPrintWarning("No publisher process ID");
    mSharedMemory.reset();
    activity.StopWithResult("No PID in SHM after opening");
    return false;
  }
  // A host started again while the session stayed attached (its
  // predecessor zeroed the block when it quit): its handles are only
  // reachable through its own process, so attach afresh.
  if (processId != mFeederProcessId) {
    DPrintWarning(
      "Publisher process ID changed - {} -> {}", mFeederProcessId, processId);
    mFeederProcess.reset();
    mSharedMemory.reset();
    activity.StopWithResult("New PID in SHM");
    return false;
  }

  if (now - shm->mKeepAliveTime > mPerformanceFrequency) {
    DPrintWarning(
      "Feeder has gone away - keepalive too old - {} -> {} / {}",
      shm->mKeepAliveTime,
      now,
      mPerformanceFrequency);
    mFeederProcess.reset();
    mSharedMemory.reset();
    return false;
  }
  return true;
}

XrResult CorvaneXrSession::LocateStageOnce(const XrFrameEndInfo* frameEndInfo) {
  if (!mLocateStage) {
    return XR_SUCCESS;
  }
  // One attempt per session, whatever its outcome.
  mLocateStage = false;

  XrSpaceLocation location {XR_TYPE_SPACE_LOCATION};
  const auto result = mNext->xrLocateSpace(
    mStageSpace, mLocalSpace, frameEndInfo->displayTime, &location);
  if (XR_FAILED(result)) {
    DPrintError("xrLocateSpace failed: {}", static_cast<int>(result));
    return result;
  }
  // The overlays' default height is given relative to a standing viewer.
  mReferencePose.position.y = location.pose.position.y + 1.22f;
  return XR_SUCCESS;
}

void CorvaneXrSession::RecenterIfRequested(const XrFrameEndInfo* frameEndInfo) {
  const auto shm = mSharedMemory->Get();
  const auto recenterCount = shm->mRecenterCount;
  if (recenterCount == mRecenterCount) {
    return;
  }
  UpdateViewPose(frameEndInfo->displayTime);

  mReferencePose.position = mViewPose.position;
  // Only the heading of the head counts: the overlays stay upright.
  const auto& [x, y, z, w] = mViewPose.orientation;
  const auto yaw = std::atan2(2 * (y * w + z * x), 1 - 2 * (y * y + z * z));
  mReferencePose.orientation
    = {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
  mRecenterCount = recenterCount;
}
