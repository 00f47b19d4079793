#pragma once

// The demo's OpenXR runtime, in the game's process: one instance and one
// Direct3D 11 session at a time on a stereo headset whose head the
// HeadTracker moves, frames paced by xrWaitFrame, and an xrEndFrame that
// checks the frame's layers as OpenXR requires and composes an accepted
// frame into one image per eye (FrameCompositor). As a headset's runtime,
// xrWaitFrame also keeps the game's drawing at most two frames behind
// (GpuFrameThrottle). It writes the composed images as PNG files every N
// frames on request, read back and written in the background, and at the
// end of the session, and reports a refused frame on the standard error
// stream.
//
// The loader reaches it as the end of the API-layer chain, through
// GetInstanceProcAddr and CreateApiLayerInstance. Every call runs on the
// caller's thread, one call at a time.

#include <d3d11.h>
#include <windows.h>
#include <wrl/client.h>

#include <openxr/openxr.h>
#include <openxr/openxr_loader_negotiation.h>
#include <openxr/openxr_platform.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Pose.h>

#include "EyeImageReadback.h"
#include "FrameCompositor.h"
#include "FramePacer.h"
#include "GpuFrameThrottle.h"
#include "HeadTracker.h"
#include "ImageFileWriter.h"
#include "RuntimeSwapchain.h"

class DemoRuntime {
 public:
  static constexpr uint32_t MaxLayerCount = 16;
  static constexpr XrSystemId SystemId = 1;

  struct Options {
    // Display rate that xrWaitFrame paces to; 0 does not wait.
    double mFrameRate {90};
    // Each eye's image, as recommended to the game and as composed.
    uint32_t mEyeWidth {640};
    uint32_t mEyeHeight {640};
    HeadTracker::Motion mHeadMotion;
    // Where the composed images go; none are written without one.
    std::filesystem::path mOutputFolder;
    // Besides the images at the end of the session, those of every N-th
    // frame (frames count from 1); 0 writes none.
    uint32_t mScreenshotInterval {0};
  };

  // What became of one xrEndFrame.
  struct FrameReport {
    uint64_t mIndex {0};
    XrTime mDisplayTime {0};
    XrResult mResult {XR_SUCCESS};
    uint32_t mLayerCount {0};
    uint32_t mQuadCount {0};
  };

  static DemoRuntime& Get();

  // Takes effect at the next instance.
  void Configure(const Options& options);

  FrameReport LastFrame() const;
  // Performance-counter ticks spent in the runtime's functions so far,
  // waits for the next frame apart: the part of a call through the API
  // layers that is the runtime's.
  int64_t TicksSpent() const {
    return mTicksSpent.load();
  }

  // The two entry points that the loader hands to the API layer above the
  // runtime. A null layer information creates the instance directly.
  static XrResult XRAPI_CALL
  GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);
  static XrResult XRAPI_CALL CreateApiLayerInstance(
    const XrInstanceCreateInfo* info,
    const XrApiLayerCreateInfo* layerInfo,
    XrInstance* instance);

 private:
  struct Space {
    XrReferenceSpaceType mType;
    Pose mPoseInReferenceSpace;
  };
  struct Swapchain {
    RuntimeSwapchain mImages;
    std::vector<Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>> mViews;
  };
  struct Session {
    XrSession mHandle {XR_NULL_HANDLE};
    Microsoft::WRL::ComPtr<ID3D11Device> mDevice;
    XrSessionState mState {XR_SESSION_STATE_UNKNOWN};
    bool mRunning {false};
    bool mWaited {false};
    bool mBegun {false};
    bool mFinalImagesWritten {false};
    uint64_t mFrameIndex {0};
    std::unique_ptr<FramePacer> mPacer;
    std::unique_ptr<HeadTracker> mHead;
    std::unique_ptr<FrameCompositor> mCompositor;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> mContext;
    std::unique_ptr<GpuFrameThrottle> mThrottle;
    std::unique_ptr<EyeImageReadback> mEyeReadback;
  };

  uint64_t NewHandle();
  Pose SpacePose(XrSpace space, XrTime time) const;
  void ChangeState(XrSessionState state);
  // Asks for the composed images of the frame just composed, which come
  // back at a later frame (or from WriteReadEyeImages).
  void WriteEyeImages(const std::wstring& name);
  // Writes the asked-for images that are read back; with `wait`, all.
  void WriteReadEyeImages(bool wait);
  void EndFrame(const XrFrameEndInfo& info, FrameReport& report);

  mutable std::recursive_mutex mMutex;
  std::atomic<int64_t> mTicksSpent {0};
  Options mOptions;
  uint64_t mLastHandle {0};
  XrInstance mInstance {XR_NULL_HANDLE};
  bool mGraphicsRequirementsQueried {false};
  std::optional<Session> mSession;
  std::map<XrSpace, Space> mSpaces;
  std::map<XrSwapchain, Swapchain> mSwapchains;
  std::deque<XrEventDataSessionStateChanged> mEvents;
  FrameReport mLastFrame;
  ImageFileWriter mImageWriter;

  friend struct DemoRuntimeFunctions;
};
