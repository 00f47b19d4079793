#pragma once

// The demo game: an OpenXR application that draws a simple world into its
// swapchains, one per eye, and submits it as a projection layer at every
// frame, over the demo runtime and through the API layers that the loader
// part puts above it. It creates its instance under a name of its choosing
// (a supported game's, so that the Corvane layer serves it), its Direct3D
// 11 device on the adapter the runtime asks for (through the platform's
// Direct3D 11.4 compatibility layer where the platform lacks 11.4), and
// runs its session through OpenXR's states until it has run long enough or
// is asked to stop. Each frame is one line of its frame log.

#include <d3d11_4.h>
#include <windows.h>
#include <wrl/client.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ApiLayerLoader.h"
#include "DemoRuntime.h"
#include "FrameRateMeter.h"
#include "SceneRenderer.h"

class DemoGame {
 public:
  // One frame as the game saw it: when it handed the frame to
  // xrEndFrame, how long that took, how much of it the runtime spent, and
  // what the runtime made of it.
  struct FrameRecord {
    uint64_t mFrame {0};
    int64_t mSubmitTime {0};
    int64_t mEndFrameTicks {0};
    int64_t mRuntimeTicks {0};
    DemoRuntime::FrameReport mRuntimeReport;
  };

  struct Options {
    std::string mApplicationName {"HelloXR"};
    std::filesystem::path mLayerManifest;
    // The end of the chain below the layers.
    NextLink mRuntime {
      &DemoRuntime::GetInstanceProcAddr, &DemoRuntime::CreateApiLayerInstance};
    DemoRuntime::Options mRuntimeOptions;
    // The session ends after this many frames, or seconds; 0 is no limit.
    uint64_t mFrameLimit {0};
    double mSecondsLimit {0};
    // Called around every xrEndFrame, on the frame thread.
    std::function<void()> mBeforeEndFrame;
    std::function<void(const FrameRecord&)> mAfterEndFrame;
  };

  // Throws std::runtime_error when OpenXR or Direct3D refuses the set-up.
  explicit DemoGame(const Options& options);
  DemoGame(const DemoGame&) = delete;
  DemoGame& operator=(const DemoGame&) = delete;
  ~DemoGame();

  // Runs the session to its end; throws std::runtime_error on a failed
  // OpenXR call other than a refused frame.
  void Run();
  // Asks a running session to end; may be called from any thread.
  void Stop() {
    mStopRequested = true;
  }

  const ApiLayerLoader& Loader() const {
    return mLoader;
  }
  ID3D11Device5* Device() const {
    return mDevice.Get();
  }
  uint64_t RefusedFrames() const {
    return mRefusedFrames;
  }
  uint64_t FramesSubmitted() const {
    return mFramesSubmitted;
  }
  const FrameRateMeter& FrameRate() const {
    return mFrameRate;
  }

 private:
// The functions the game calls at every frame or at its end, looked up once.
#define CORVANE_DEMO_GAME_FUNCTIONS(X) \
  X(xrPollEvent) X(xrBeginSession) X(xrEndSession) X(xrRequestExitSession) X(xrWaitFrame) \
  X(xrBeginFrame) X(xrEndFrame) X(xrLocateViews) X(xrAcquireSwapchainImage) \
  X(xrWaitSwapchainImage) X(xrReleaseSwapchainImage) X(xrDestroySwapchain) X(xrDestroySpace) \
  X(xrDestroySession) X(xrDestroyInstance)

  struct Functions {
#define CORVANE_DEMO_GAME_FUNCTION(name) PFN_##name name {nullptr};
    CORVANE_DEMO_GAME_FUNCTIONS(CORVANE_DEMO_GAME_FUNCTION)
#undef CORVANE_DEMO_GAME_FUNCTION
  };

  struct Swapchain {
    XrSwapchain mHandle {XR_NULL_HANDLE};
    XrRect2Di mRect {};
    std::vector<Microsoft::WRL::ComPtr<ID3D11RenderTargetView>> mTargets;
  };

  template <class Function>
  Function Lookup(const char* name) const;
  void Check(XrResult result, const char* call) const;

  void Destroy();
  void CreateInstance();
  void CreateDevice();
  void CreateSession();
  void CreateSwapchains();
  void PollEvents();
  void RunFrame();
  void RenderEye(size_t eye, const XrView& view, XrCompositionLayerProjectionView& layerView);
  void SubmitFrame(const XrFrameEndInfo& info);
  bool LimitReached() const;

  Options mOptions;
  ApiLayerLoader mLoader;
  XrInstance mInstance {XR_NULL_HANDLE};
  Functions mXr;
  XrSystemId mSystemId {XR_NULL_SYSTEM_ID};
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> mContext;
  std::unique_ptr<SceneRenderer> mScene;
  XrSession mSession {XR_NULL_HANDLE};
  XrSpace mStageSpace {XR_NULL_HANDLE};
  std::vector<Swapchain> mSwapchains;
  XrSessionState mState {XR_SESSION_STATE_UNKNOWN};
  bool mRunning {false};
  bool mExitRequested {false};
  bool mSessionEnded {false};
  std::atomic<bool> mStopRequested {false};
  int64_t mStartTime {0};
  uint64_t mFramesSubmitted {0};
  uint64_t mRefusedFrames {0};
  FrameRateMeter mFrameRate;
  std::ofstream mFrameLog;
};
