#pragma once

// The layer's state for one OpenXR session of the game. Construction decides
// once whether the layer acts in the session (Direct3D 11, the three reference
// spaces, more than one composition layer, a supported game) and prepares
// everything that does not depend on the host program.

#include <d3d11_4.h>
#include <windows.h>
#include <wrl/client.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <SharedMemoryMapping.h>
#include <SpriteBatch.h>
#include <wil/resource.h>

#include <Pose.h>
#include <ReportedExceptionTypes.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "D3D11DeviceContextState.h"
#include "HostWarnings.h"
#include "OpenXRNext.h"
#include "SlotWarnings.h"

class ScopedTraceActivity;

// The host objects opened in the game's process for one ring texture.
struct TextureResources {
  // The generation for which the objects below were opened.
  uint64_t mGeneration {0};
  wil::unique_handle mTextureHandle;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> mTexture;
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> mShaderResourceView;
};

// The host objects opened in the game's process for one overlay.
struct OverlayResources {
  // Keyed by the texture handle value that the host publishes.
  std::unordered_map<uint64_t, TextureResources> mTextures;
  wil::unique_handle mFenceHandle;
  Microsoft::WRL::ComPtr<ID3D11Fence> mFence;
  // The copy time of the last frame saved as screenshots.
  int64_t mScreenshotCopyTime {0};
};

// Where one slot's quad goes, by OpenXR's rules for quad layers: a unit
// orientation, a finite position, a positive finite size.
struct QuadPlacement {
  XrSpace mSpace {XR_NULL_HANDLE};
  // In mSpace.
  Pose mPose {};
  XrExtent2Df mSize {};
  // The page's pose in the space of the viewer whose gaze fades it.
  Pose mGazeTarget {};
};

class CorvaneXrSession {
 public:
  // `applicationInfo` and `createInfo` are read only while the constructor
  // runs; `next` must outlive the session. Throws when the game's device
  // lacks an expected interface or no swapchain format fits.
  CorvaneXrSession(
    XrInstance instance,
    XrSession session,
    const XrApplicationInfo* applicationInfo,
    const XrSessionCreateInfo* createInfo,
    OpenXRNext* next);
  // A session the layer stays out of: every frame passes through.
  CorvaneXrSession(XrSession session, OpenXRNext* next);
  // The source keeps its space handles but will not destroy them.
  CorvaneXrSession(CorvaneXrSession&& other) noexcept;
  CorvaneXrSession(const CorvaneXrSession&) = delete;
  CorvaneXrSession& operator=(const CorvaneXrSession&) = delete;
  CorvaneXrSession& operator=(CorvaneXrSession&&) = delete;
  ~CorvaneXrSession();

  // The game's frame, with one quad per visible overlay appended when a
  // host is attached; always the next layer's result.
  XrResult EndFrame(const XrFrameEndInfo* frameEndInfo);

 private:
  // Tests read and set the private state through this.
  friend struct CorvaneXrSessionTestAccess;

  // The next layer's xrEndFrame for one frame.
  class NextEndFrame;

  // {swapchain format, render-target-view format}
  using SwapchainFormat = std::pair<DXGI_FORMAT, DXGI_FORMAT>;

  // One OpenXR swapchain with a render-target view per image; one per slot.
  class SwapChain {
   public:
    struct Image {
      // Owned by the runtime.
      ID3D11Texture2D* mTexture {nullptr};
      Microsoft::WRL::ComPtr<ID3D11RenderTargetView> mRenderTargetView;
    };

    SwapChain() = default;
    // The source keeps its handle but will not destroy it.
    SwapChain(SwapChain&& other) noexcept;
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;
    SwapChain& operator=(SwapChain&&) = delete;
    ~SwapChain();

    // Afterwards mSwapchain is set exactly when a swapchain of this size
    // exists; throws when a render-target view cannot be created. A failed
    // call is logged when `logFailures` is set.
    void EnsureSize(
      ID3D11Device5* device,
      OpenXRNext* next,
      XrSession session,
      const SwapchainFormat& format,
      int32_t width,
      int32_t height,
      bool logFailures);
    // Destroys the swapchain, whatever state its images are in; the next
    // EnsureSize creates a new one.
    void Reset() noexcept;

    OpenXRNext* mNext {nullptr};
    int32_t mWidth {0};
    int32_t mHeight {0};
    XrSwapchain mSwapchain {XR_NULL_HANDLE};
    std::vector<Image> mImages;
    bool mMoved {false};
    // The overlay whose frame the image released last holds; empty when
    // that image is not to be shown again.
    std::optional<uint64_t> mShownOverlay;
  };

  SwapchainFormat ChooseSwapchainFormat();
  bool IsSupportedEnvironment(const char* applicationName);
  // A handle of the host's process duplicated into the game's process; empty
  // when there is no host process or the duplication fails.
  wil::unique_handle DuplicateFromFeeder(uint64_t handle, DWORD desiredAccess);
  // Locates VIEW in LOCAL at most once per display time; keeps the cached
  // pose when the location is not fully valid.
  void UpdateViewPose(XrTime displayTime);

  // Everything of EndFrame that may throw; `next` tells whether the frame
  // was handed on.
  XrResult ComposeFrame(
    const XrFrameEndInfo* frameEndInfo,
    ScopedTraceActivity& activity,
    NextEndFrame& next);
  // The part of a composed frame that runs while the host's mutex is held.
  XrResult ComposeWithMutexHeld(
    const XrFrameEndInfo* frameEndInfo,
    ScopedTraceActivity& activity,
    NextEndFrame& next);
  // A handle from the block that does not behave as a mutex: the block is
  // not to be trusted, so the session lets go of it.
  // `code` is the wait's result or the release's error.
  void DetachAfterMutexFailure(
    HostWarnings::Problem problem,
    const char* what,
    DWORD code);
  // Logs the exception being handled, once for as long as it recurs.
  void ReportFrameException() noexcept;

  // Attaches to the host when needed; true when it is present, has the
  // layer enabled and is alive.
  bool HaveFeederProcess();
  // Finds the reference height once per session; a failure is returned.
  XrResult LocateStageOnce(const XrFrameEndInfo* frameEndInfo);
  void RecenterIfRequested(const XrFrameEndInfo* frameEndInfo);
  // The quad of one slot, or nothing when the slot yields none.
  std::optional<XrCompositionLayerQuad> CreateCompositionLayer(
    uint64_t overlayIndex,
    XrTime displayTime);
  // Empty, with a Warning once, when the slot's values give no valid quad.
  std::optional<QuadPlacement> PlaceQuad(
    uint64_t overlayIndex,
    const IPC::Overlay& slot,
    uint32_t flags,
    XrTime displayTime);
  // The slot's opacity, faded by the gaze when the slot asks for it.
  float Opacity(
    const IPC::Overlay& slot,
    uint32_t flags,
    const QuadPlacement& placement,
    XrTime displayTime);
  // `frame` is the slot's record that was drawn.
  void SaveScreenshotIfRequested(
    const IPC::Overlay& slot,
    const IPC::FrameTexture& frame,
    OverlayResources& resources,
    ID3D11Texture2D* sourceTexture,
    ID3D11Texture2D* swapchainImage);

  std::unordered_map<uint64_t, OverlayResources> mOverlays;
  bool mMoved {false};
  XrSession mSession {XR_NULL_HANDLE};
  OpenXRNext* mNext {nullptr};
  int64_t mPerformanceFrequency {0};
  std::optional<SharedMemoryMapping> mSharedMemory;
  wil::unique_process_handle mFeederProcess;
  HANDLE mCurrentProcess {nullptr};
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;
  SwapchainFormat mSwapchainFormat {};
  std::unique_ptr<D3D11DeviceContextState> mContextState;
  std::unique_ptr<DirectX::SpriteBatch> mSpriteBatch;
  std::vector<SwapChain> mSwapChains;
  XrSpace mViewSpace {XR_NULL_HANDLE};
  XrSpace mLocalSpace {XR_NULL_HANDLE};
  XrSpace mStageSpace {XR_NULL_HANDLE};
  bool mLocateStage {true};
  Pose mReferencePose {};
  uint64_t mRecenterCount {0};
  uint64_t mMaxLayerCount {0};
  // The identity until the view is first located, so that view-relative
  // quads always get a valid orientation.
  Pose mViewPose {PoseIdentity()};
  XrTime mViewPoseTime {0};
  bool mSupported {false};
  // The host process that mFeederProcess refers to.
  uint32_t mFeederProcessId {0};
  // The frame's layer list and the overlays' quads, kept so that a warm
  // frame allocates nothing.
  std::vector<const XrCompositionLayerBaseHeader*> mLayers;
  std::vector<XrCompositionLayerQuad> mQuads;
  SlotWarnings mSlotWarnings;
  HostWarnings mHostWarnings;
  // The exceptions that cost frames their overlays since a frame was last
  // composed.
  ReportedExceptionTypes mReportedExceptions;
};
