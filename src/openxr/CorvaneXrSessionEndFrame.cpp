// Frame submission: attach to a live host, hold its mutex for the whole
// frame, append one quad per visible overlay after the game's layers.

#include <windows.h>

#include <wil/resource.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <source_location>

#include "CorvaneXrSession.h"
#include "D3D11ScopedDeviceContextStateChange.h"
#include "ExceptionBarrier.h"
#include "PerformanceCounter.h"
#include "ScopedTraceActivity.h"
#include "dprint.h"

// The next layer's xrEndFrame, called at most once per frame: after it was
// called, its result is the frame's, whatever happens in the layer.
class CorvaneXrSession::NextEndFrame {
 public:
  NextEndFrame(OpenXRNext* next, XrSession session) noexcept
    : mNext(next), mSession(session) {
  }

  XrResult operator()(const XrFrameEndInfo* frameEndInfo) {
    mCalled = true;
    mResult = mNext->xrEndFrame(mSession, frameEndInfo);
    mReturned = true;
    return mResult;
  }
  bool Called() const noexcept {
    return mCalled;
  }
  // Empty unless the call returned.
  std::optional<XrResult> Result() const noexcept {
    return mReturned ? std::optional {mResult} : std::nullopt;
  }

 private:
  OpenXRNext* mNext;
  XrSession mSession;
  bool mCalled {false};
  bool mReturned {false};
  XrResult mResult {XR_SUCCESS};
};

namespace {

// True when the mutex is now held; otherwise `waitResult` tells why not. The
// game's frame never waits for another process, which may hold the mutex for
// long (loading its pages) or, hung, for good. A host killed while holding it
// leaves it abandoned: the layer simply takes it over.
bool AcquireMutex(HANDLE mutex, DWORD& waitResult) {
  ScopedTraceActivity activity {
    "CorvaneXrSession::EndFrame()/AcquireMutex", std::source_location::current()};
  waitResult = WaitForSingleObjectEx(mutex, 0, FALSE);
  if (waitResult != WAIT_OBJECT_0 && waitResult != WAIT_ABANDONED) {
    activity.StopWithResult(waitResult == WAIT_TIMEOUT ? "Busy" : "Failed");
    return false;
  }
  return true;
}

}// namespace

// An exception must not cost the game its frame: unless the frame was
// already handed on, the game's own frame goes out unchanged.
XrResult CorvaneXrSession::EndFrame(const XrFrameEndInfo* frameEndInfo) {
  ScopedTraceActivity activity {
    "CorvaneXrSession::EndFrame()", std::source_location::current()};
  NextEndFrame next {mNext, mSession};
  try {
    return ComposeFrame(frameEndInfo, activity, next);
  } catch (...) {
    if (next.Called()) {
      if (const auto result = next.Result()) {
        return *result;
      }
      throw;
    }
    ReportFrameException();
  }
  return next(frameEndInfo);
}

XrResult CorvaneXrSession::ComposeFrame(
  const XrFrameEndInfo* frameEndInfo,
  ScopedTraceActivity& activity,
  NextEndFrame& next) {
  if (!mSupported) {
    activity.StopWithResult("UnsupportedEnvironment");
    return next(frameEndInfo);
  }
  if (XR_FAILED(LocateStageOnce(frameEndInfo))) {
    return next(frameEndInfo);
  }
  if (frameEndInfo->layerCount == 0) {
    activity.StopWithResult("No game layers");
    return next(frameEndInfo);
  }
  if (!HaveFeederProcess()) {
    return next(frameEndInfo);
  }

  const auto shm = mSharedMemory->Get();
  const auto mutex = DuplicateFromFeeder(shm->mMutexHandle, GENERIC_ALL);
  if (!mutex) {
    activity.StopWithResult("Failed to DuplicateHandle for SHM mtuex");
    return next(frameEndInfo);
  }
  DWORD waitResult {};
  if (!AcquireMutex(mutex.get(), waitResult)) {
    if (waitResult == WAIT_TIMEOUT) {
      activity.StopWithResult("Host mutex busy");
    } else {
      DetachAfterMutexFailure(
        HostWarnings::Problem::WaitOnMutex, "Waiting for", waitResult);
      activity.StopWithResult("Host mutex wait failed");
    }
    return next(frameEndInfo);
  }
  // The unwinding of an exception releases it too; otherwise the release
  // is made below, where a failure is seen.
  auto releaseOnUnwind = wil::scope_exit([&] { ::ReleaseMutex(mutex.get()); });
  mHostWarnings.Resolve(HostWarnings::Problem::WaitOnMutex);

  const auto result = ComposeWithMutexHeld(frameEndInfo, activity, next);
  releaseOnUnwind.release();
  if (!::ReleaseMutex(mutex.get())) {
    DetachAfterMutexFailure(
      HostWarnings::Problem::ReleaseMutex, "Releasing", GetLastError());
  } else {
    mHostWarnings.Resolve(HostWarnings::Problem::ReleaseMutex);
  }
  return result;
}

XrResult CorvaneXrSession::ComposeWithMutexHeld(
  const XrFrameEndInfo* frameEndInfo,
  ScopedTraceActivity& activity,
  NextEndFrame& next) {
  const auto shm = mSharedMemory->Get();
  // The block has no more slots than this, whatever its count says.
  const auto overlayCount = std::min<size_t>(
    shm->mOverlayCount, IPC::SharedMemory::MaxOverlayCount);
  if (overlayCount == 0) {
    activity.StopWithResult("No overlays");
    return next(frameEndInfo);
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

  // The game's state is back in place before the mutex is released.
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
    return next(frameEndInfo);
  }
  mReportedExceptions.Clear();

  auto extended = *frameEndInfo;
  extended.layerCount = static_cast<uint32_t>(mLayers.size());
  extended.layers = mLayers.data();
  shm->mLastOpenXRFrameTime = PerformanceCounterNow();

  ScopedTraceActivity nextActivity {
    "next_xrEndFrame",
    std::source_location::current(),
    TraceUInt64 {"TotalLayers", mLayers.size()},
    TraceUInt64 {"OverlayLayers", mQuads.size()}};
  const auto result = next(&extended);
  nextActivity.Stop();
  return result;
}

void CorvaneXrSession::DetachAfterMutexFailure(
  HostWarnings::Problem problem,
  const char* what,
  DWORD code) {
  if (mHostWarnings.IsNew(problem)) {
    DPrintError("{} the host's mutex failed: {:#x}; detaching from the host", what, code);
  }
  mSharedMemory.reset();
}

void CorvaneXrSession::ReportFrameException() noexcept {
  if (mReportedExceptions.Add()) {
    LogCurrentException("xrEndFrame");
  }
}

bool CorvaneXrSession::HaveFeederProcess() {
  ScopedTraceActivity activity {
    "HaveFeederProcess()", std::source_location::current()};
  const auto now = PerformanceCounterNow();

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
      if (mHostWarnings.IsNew(HostWarnings::Problem::OpenProcess)) {
        DPrintError("OpenProcess failed: {}", error);
      }
      mSharedMemory.reset();
      activity.StopWithResult("OpenProcess failed");
      return false;
    }
    mHostWarnings.Resolve(HostWarnings::Problem::OpenProcess);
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

  // A hung host keeps its stale block, which is attached again at every
  // frame: its warning is written once until the host is alive again.
  if (now - shm->mKeepAliveTime > mPerformanceFrequency) {
    if (mHostWarnings.IsNew(HostWarnings::Problem::KeepAlive)) {
      DPrintWarning(
        "Feeder has gone away - keepalive too old - {} -> {} / {}",
        shm->mKeepAliveTime,
        now,
        mPerformanceFrequency);
    }
    mFeederProcess.reset();
    mSharedMemory.reset();
    return false;
  }
  mHostWarnings.Resolve(HostWarnings::Problem::KeepAlive);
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
