// One slot of the host's block becomes one quad layer: the newest frame,
// waited for on the GPU, drawn at the slot's opacity into a swapchain of
// the layer's own.

#include <windows.h>

#include <DirectXMath.h>
#include <ScreenGrab.h>
#include <SpriteBatch.h>
#include <wil/resource.h>
#include <wil/result.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <source_location>
#include <span>
#include <string>

#include "CorvaneXrSession.h"
#include "DataFolders.h"
#include "ScopedTraceActivity.h"
#include "TraceProvider.h"
#include "dprint.h"

namespace {

bool IsValidHandle(HANDLE handle) {
  return handle && handle != INVALID_HANDLE_VALUE;
}

XrPosef ToXrPose(const Pose& pose) {
  return std::bit_cast<XrPosef>(pose);
}

// The host writes a slot without the mutex: a value that is checked is read
// once, so that the value used is the value checked.
float ReadOnce(const float& shared) {
  return std::atomic_ref(const_cast<float&>(shared)).load(std::memory_order_relaxed);
}

Pose ReadOnce(const Pose& shared) {
  const auto& [q, p] = shared;
  return {
    {ReadOnce(q.x), ReadOnce(q.y), ReadOnce(q.z), ReadOnce(q.w)},
    {ReadOnce(p.x), ReadOnce(p.y), ReadOnce(p.z)},
  };
}

bool IsFinite(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Runtimes refuse an orientation more than 1% off unit length, and with it
// the game's whole frame. One within that margin is made exactly unit; a
// zero, infinite or NaN one, or one further off, is no orientation at all.
bool NormalizeOrientation(Quaternion& q) {
  constexpr float MinimumNorm = 0.99f;
  constexpr float MaximumNorm = 1.01f;
  const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Written so that NaN fails.
  if (!(n2 >= MinimumNorm * MinimumNorm && n2 <= MaximumNorm * MaximumNorm)) {
    return false;
  }
  QuaternionNormalize(q);
  return true;
}

// A pose that a runtime accepts in a quad layer; a near-unit orientation is
// normalised on the way.
bool MakeValid(Pose& pose) {
  return NormalizeOrientation(pose.orientation) && IsFinite(pose.position);
}

bool IsValidSize(const XrExtent2Df& size) {
  return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0
    && size.height > 0;
}

// How far a slot's frame number may run ahead of what its fence has
// completed: the host's GPU may still be copying that many frames. A value
// further ahead may never be reached, and a GPU wait for it would hold the
// game's queue for good.
constexpr uint64_t MaxFramesAhead = IPC::Overlay::FrameCount;

bool IsWithinReach(uint64_t frame, uint64_t completed) {
  return frame <= completed || frame - completed <= MaxFramesAhead;
}

XrCompositionLayerQuad MakeQuad(
  const QuadPlacement& placement,
  XrSwapchain swapchain,
  int32_t width,
  int32_t height) {
  XrCompositionLayerQuad quad {XR_TYPE_COMPOSITION_LAYER_QUAD};
  quad.layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
  quad.space = placement.mSpace;
  quad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
  quad.subImage.swapchain = swapchain;
  // The whole image, which is the frame's size.
  quad.subImage.imageRect = {{0, 0}, {width, height}};
  quad.subImage.imageArrayIndex = 0;
  quad.pose = ToXrPose(placement.mPose);
  quad.size = placement.mSize;
  return quad;
}

// Destroys a swapchain that was created but not yet stored.
class SwapchainOwnership {
 public:
  SwapchainOwnership(OpenXRNext* next, XrSwapchain swapchain) noexcept
    : mNext(next), mSwapchain(swapchain) {
  }
  SwapchainOwnership(const SwapchainOwnership&) = delete;
  SwapchainOwnership& operator=(const SwapchainOwnership&) = delete;
  ~SwapchainOwnership() {
    if (mSwapchain) {
      mNext->xrDestroySwapchain(mSwapchain);
    }
  }
  void Release() noexcept {
    mSwapchain = XR_NULL_HANDLE;
  }

 private:
  OpenXRNext* mNext;
  XrSwapchain mSwapchain;
};

// Entries of objects the host no longer publishes would otherwise stay
// open, with the host's objects behind them, until the next attach: a
// resized page gets new ring textures, a reloaded configuration new ids.
void PruneTextures(
  OverlayResources& resources,
  const IPC::Overlay& slot,
  uint64_t keptHandle) {
  std::erase_if(resources.mTextures, [&](const auto& entry) {
    return entry.first != keptHandle
      && std::ranges::none_of(slot.mFrames, [&entry](const auto& frame) {
           return frame.mTextureHandle == entry.first;
         });
  });
}

template <class Overlays>
void PruneOverlays(
  Overlays& overlays,
  const IPC::SharedMemory& shm,
  size_t overlayCount,
  uint64_t keptId) {
  const std::span slots {shm.mOverlays, overlayCount};
  std::erase_if(overlays, [&](const auto& entry) {
    return entry.first != keptId
      && std::ranges::none_of(
        slots, [&entry](const auto& slot) { return slot.mId == entry.first; });
  });
}

void LogSwapchainFailureOnce() {
  static std::atomic_flag logged;
  if (!logged.test_and_set()) {
    DPrintError("Failed to create OpenXR swapchain for overlay");
  }
}

}// namespace

std::optional<XrCompositionLayerQuad> CorvaneXrSession::CreateCompositionLayer(
  uint64_t overlayIndex,
  XrTime displayTime) {
  ScopedTraceActivity activity {
    "CreateCompositionLayer()",
    std::source_location::current(),
    TraceUInt64 {"OverlayIndex", overlayIndex}};

  const auto shm = mSharedMemory->Get();
  auto& slot = shm->mOverlays[overlayIndex];
  // The host publishes frames without the mutex: read the frame number
  // once, so the fence value and the ring record belong together.
  const auto frameCount = std::atomic_ref(slot.mFrameCount).load();
  if (frameCount == 0) {
    activity.StopWithResult("NoFrames");
    return std::nullopt;
  }
  const auto flags = slot.mFlags;
  if (IPC::HasFlag(flags, IPC::OverlayFlags::Hidden)) {
    activity.StopWithResult("Hidden");
    return std::nullopt;
  }

  const auto placement = PlaceQuad(overlayIndex, slot, flags, displayTime);
  if (!placement) {
    activity.StopWithResult("InvalidPlacement");
    return std::nullopt;
  }
  const auto alpha = Opacity(slot, flags, *placement, displayTime);
  if (IPC::HasFlag(flags, IPC::OverlayFlags::FadeOut) && alpha < GazeFadedOutAlpha) {
    return std::nullopt;
  }

  const auto id = slot.mId;
  if (!mOverlays.contains(id)) {
    PruneOverlays(
      mOverlays,
      *shm,
      std::min<size_t>(shm->mOverlayCount, IPC::SharedMemory::MaxOverlayCount),
      id);
  }
  auto& resources = mOverlays[id];
  auto& swapChain = mSwapChains.at(overlayIndex);
  using Problem = SlotWarnings::Problem;
  // A call that keeps failing at every frame is logged once, until it
  // succeeds again.
  const auto isNew = [this, overlayIndex](Problem problem) {
    return mSlotWarnings.IsNew(overlayIndex, problem);
  };
  const auto resolve = [this, overlayIndex](Problem problem) {
    mSlotWarnings.Resolve(overlayIndex, problem);
  };

  if (!IsValidHandle(resources.mFenceHandle.get())) {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/DuplicateFenceHandle",
      std::source_location::current()};
    resources.mFenceHandle = DuplicateFromFeeder(slot.mFenceHandle, GENERIC_READ);
  }
  if (!resources.mFence) {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/OpenFence", std::source_location::current()};
    const auto result = mDevice->OpenSharedFence(
      resources.mFenceHandle.get(), IID_PPV_ARGS(resources.mFence.ReleaseAndGetAddressOf()));
    if (FAILED(result)) {
      if (isNew(Problem::OpenFence)) {
        DPrintError(
          "OpenSharedFence() failed: {:#010x}", static_cast<uint32_t>(result));
      }
      step.Stop();
      activity.StopWithResult(result);
      return std::nullopt;
    }
    resolve(Problem::OpenFence);
  }

  // Reading the fence's completed value waits for nothing.
  const auto completed = resources.mFence->GetCompletedValue();
  if (!IsWithinReach(frameCount, completed)) {
    if (mSlotWarnings.IsNew(overlayIndex, SlotWarnings::Problem::Frame)) {
      DPrintWarning(
        "Overlay {} in slot {}: frame {} is out of its fence's reach ({}), not waited for",
        id,
        overlayIndex,
        frameCount,
        completed);
    }
    // The frame drawn last, when the swapchain still holds it, is the
    // slot's last good frame.
    if (swapChain.mShownOverlay != id) {
      activity.StopWithResult("FrameOutOfReach");
      return std::nullopt;
    }
    activity.StopWithResult("LastFrameShown");
    return MakeQuad(
      *placement, swapChain.mSwapchain, swapChain.mWidth, swapChain.mHeight);
  }
  mSlotWarnings.Resolve(overlayIndex, SlotWarnings::Problem::Frame);

  const auto& frame = slot.mFrames[frameCount % IPC::Overlay::FrameCount];
  const auto textureHandle = frame.mTextureHandle;
  const auto generation = frame.mGeneration;
  const auto width = static_cast<int32_t>(frame.mWidth);
  const auto height = static_cast<int32_t>(frame.mHeight);

  swapChain.EnsureSize(
    mDevice.Get(),
    mNext,
    mSession,
    mSwapchainFormat,
    width,
    height,
    !mSlotWarnings.IsReported(overlayIndex, Problem::Swapchain));
  if (!swapChain.mSwapchain) {
    TraceLoggingWrite(
      gTraceProvider,
      "Failed to create XR swapchain",
      TraceLoggingLevel(WINEVENT_LEVEL_VERBOSE),
      TraceLoggingUInt64(overlayIndex, "OverlayIndex"));
    isNew(Problem::Swapchain);
    LogSwapchainFailureOnce();
    return std::nullopt;
  }
  resolve(Problem::Swapchain);

  if (!resources.mTextures.contains(textureHandle)) {
    PruneTextures(resources, slot, textureHandle);
  }
  auto& texture = resources.mTextures[textureHandle];
  if (texture.mGeneration != generation) {
    texture.mGeneration = generation;
    texture.mTextureHandle.reset();
    texture.mTexture.Reset();
    texture.mShaderResourceView.Reset();
  }
  if (!IsValidHandle(texture.mTextureHandle.get())) {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/DuplicateTextureHandle",
      std::source_location::current()};
    texture.mTextureHandle = DuplicateFromFeeder(textureHandle, GENERIC_READ);
  }
  // The session attaches again at the next frame and meets the same
  // handle, so the warning goes once until a handle is duplicated.
  if (!IsValidHandle(texture.mTextureHandle.get())) {
    if (isNew(Problem::TextureHandle)) {
      DPrintWarning("No HANDLE for shared texture - source has gone away?");
    }
    mSharedMemory.reset();
    activity.StopWithResult("No HANDLE for shared texture");
    return std::nullopt;
  }
  resolve(Problem::TextureHandle);
  if (!texture.mTexture) {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/OpenTexture", std::source_location::current()};
    const auto result = mDevice->OpenSharedResource1(
      texture.mTextureHandle.get(),
      IID_PPV_ARGS(texture.mTexture.ReleaseAndGetAddressOf()));
    if (FAILED(result)) {
      if (isNew(Problem::OpenTexture)) {
        DPrintError(
          "Texture OpenSharedResource1() failed: {:#010x}",
          static_cast<uint32_t>(result));
      }
      step.Stop();
      activity.StopWithResult(result);
      return std::nullopt;
    }
    resolve(Problem::OpenTexture);
  }
  if (!texture.mShaderResourceView) {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/CreateShaderResourceView",
      std::source_location::current()};
    const auto result = mDevice->CreateShaderResourceView(
      texture.mTexture.Get(),
      nullptr,
      texture.mShaderResourceView.ReleaseAndGetAddressOf());
    if (FAILED(result)) {
      if (isNew(Problem::ShaderResourceView)) {
        DPrintError(
          "CreateShaderResourceView() failed: {:#010x}",
          static_cast<uint32_t>(result));
      }
      step.Stop();
      activity.StopWithResult(result);
      return std::nullopt;
    }
    resolve(Problem::ShaderResourceView);
  }

  // Until the image is released drawn, any way out (a failed call or an
  // exception) drops the swapchain: an image left acquired or waited for
  // would put the layer and the runtime out of step for good, and one
  // released undrawn would hold an old frame. The next frame creates a new
  // swapchain.
  auto dropSwapchain = wil::scope_exit([&swapChain] { swapChain.Reset(); });

  uint32_t imageIndex {};
  if (const auto result = mNext->xrAcquireSwapchainImage(
        swapChain.mSwapchain, nullptr, &imageIndex);
      XR_FAILED(result)) {
    if (isNew(Problem::AcquireImage)) {
      DPrintError("xrAcquireSwapchainImage failed: {}", static_cast<int>(result));
    }
    activity.StopWithResult(result);
    return std::nullopt;
  }
  resolve(Problem::AcquireImage);

  HRESULT fenceResult {};
  {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/WaitOnFence", std::source_location::current()};
    // The GPU, not the CPU, waits for the host's copy of this frame.
    fenceResult = mContext->Wait(resources.mFence.Get(), frameCount);
  }
  if (FAILED(fenceResult)) {
    if (isNew(Problem::WaitOnFence)) {
      DPrintError(
        "Waiting for fence failed: {:#010x}", static_cast<uint32_t>(fenceResult));
    }
    activity.StopWithResult(fenceResult);
    return std::nullopt;
  }
  resolve(Problem::WaitOnFence);

  XrResult waitResult {};
  {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/WaitOnSwapchain", std::source_location::current()};
    XrSwapchainImageWaitInfo waitInfo {XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    waitInfo.timeout = XR_INFINITE_DURATION;
    waitResult = mNext->xrWaitSwapchainImage(swapChain.mSwapchain, &waitInfo);
  }
  if (XR_FAILED(waitResult)) {
    if (isNew(Problem::WaitImage)) {
      DPrintError("xrWaitSwapchainImage failed: {}", static_cast<int>(waitResult));
    }
    activity.StopWithResult(waitResult);
    return std::nullopt;
  }
  resolve(Problem::WaitImage);

  {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/Paint", std::source_location::current()};
    const auto& image = swapChain.mImages.at(imageIndex);
    const auto target = image.mRenderTargetView.Get();
    constexpr float transparent[4] {0, 0, 0, 0};
    mContext->ClearRenderTargetView(target, transparent);
    mContext->OMSetRenderTargets(1, &target, nullptr);
    const D3D11_VIEWPORT viewport {
      0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    mContext->RSSetViewports(1, &viewport);
    mSpriteBatch->Begin();
    mSpriteBatch->Draw(
      texture.mShaderResourceView.Get(),
      DirectX::XMFLOAT2 {0, 0},
      DirectX::XMVECTORF32 {{{alpha, alpha, alpha, alpha}}});
    mSpriteBatch->End();
    SaveScreenshotIfRequested(
      slot, frame, resources, texture.mTexture.Get(), image.mTexture);
  }

  XrResult releaseResult {};
  {
    ScopedTraceActivity step {
      "CreateCompositionLayer()/ReleaseSwapchain", std::source_location::current()};
    releaseResult = mNext->xrReleaseSwapchainImage(swapChain.mSwapchain, nullptr);
  }
  if (XR_FAILED(releaseResult)) {
    if (isNew(Problem::ReleaseImage)) {
      DPrintError("xrReleaseSwapchainImage failed: {}", static_cast<int>(releaseResult));
    }
    activity.StopWithResult(releaseResult);
    return std::nullopt;
  }
  resolve(Problem::ReleaseImage);
  dropSwapchain.release();
  swapChain.mShownOverlay = id;
  return MakeQuad(*placement, swapChain.mSwapchain, width, height);
}

std::optional<QuadPlacement> CorvaneXrSession::PlaceQuad(
  uint64_t overlayIndex,
  const IPC::Overlay& slot,
  uint32_t flags,
  XrTime displayTime) {
  using Problem = SlotWarnings::Problem;
  const XrExtent2Df size {ReadOnce(slot.mWidth), ReadOnce(slot.mHeight)};
  if (!IsValidSize(size)) {
    if (mSlotWarnings.IsNew(overlayIndex, Problem::Size)) {
      DPrintWarning(
        "Overlay {} in slot {} has an invalid size ({} x {} m), not shown",
        slot.mId,
        overlayIndex,
        size.width,
        size.height);
    }
    return std::nullopt;
  }
  mSlotWarnings.Resolve(overlayIndex, Problem::Size);

  const auto invalidPose = [&] {
    if (mSlotWarnings.IsNew(overlayIndex, Problem::Pose)) {
      DPrintWarning(
        "Overlay {} in slot {} has no valid pose, not shown", slot.mId, overlayIndex);
    }
    return std::nullopt;
  };
  auto slotPose = ReadOnce(slot.mPose);
  if (!MakeValid(slotPose)) {
    return invalidPose();
  }
  QuadPlacement placement {mViewSpace, slotPose, size, slotPose};
  if (!IPC::HasFlag(flags, IPC::OverlayFlags::HeadLocked)) {
    const auto worldPose = PoseMultiply(mReferencePose, slotPose);
    placement.mGazeTarget = worldPose;
    if (IPC::HasFlag(
          IPC::AtomicLoadFlags(mSharedMemory->Get()->mFlags),
          IPC::SharedMemoryFlags::DisableWorldLockedPositions)) {
      UpdateViewPose(displayTime);
      placement.mPose = PoseMultiply(PoseInverse(mViewPose), worldPose);
    } else {
      placement.mSpace = mLocalSpace;
      placement.mPose = worldPose;
    }
  }
  // Large finite values can overflow in the products on the way.
  if (!MakeValid(placement.mPose)) {
    return invalidPose();
  }
  mSlotWarnings.Resolve(overlayIndex, Problem::Pose);
  return placement;
}

float CorvaneXrSession::Opacity(
  const IPC::Overlay& slot,
  uint32_t flags,
  const QuadPlacement& placement,
  XrTime displayTime) {
  if (!IPC::HasFlag(flags, IPC::OverlayFlags::FadeOut)) {
    return slot.mAlpha;
  }
  // A head-locked page's pose is relative to the head, which looks along -Z
  // from its own origin; any other page's is in LOCAL, like the view's.
  auto viewer = PoseIdentity();
  if (!IPC::HasFlag(flags, IPC::OverlayFlags::HeadLocked)) {
    UpdateViewPose(displayTime);
    viewer = mViewPose;
  }
  const auto distance = GazeDistanceToOverlay(
    viewer, placement.mGazeTarget, placement.mSize.width, placement.mSize.height);
  return GazeFadedAlpha(
    slot.mAlpha,
    distance,
    {slot.mFadeStartDistance, slot.mFadeEndDistance, slot.mFadeMinimumAlpha});
}

void CorvaneXrSession::SaveScreenshotIfRequested(
  const IPC::Overlay& slot,
  const IPC::FrameTexture& frame,
  OverlayResources& resources,
  ID3D11Texture2D* sourceTexture,
  ID3D11Texture2D* swapchainImage) {
  // The request stays on the record until the host publishes a newer frame.
  // Its files are written once: rewriting the same pixels at every frame
  // would stall the game on two read-backs per frame.
  if (!frame.mScreenshotRequested || frame.mCopyTime == resources.mScreenshotCopyTime) {
    return;
  }
  resources.mScreenshotCopyTime = frame.mCopyTime;
  ScopedTraceActivity activity {
    "SaveScreenshotIfRequested()", std::source_location::current()};
  std::wstring folder;
  try {
    folder = GetScreenshotsFolder().wstring();
  } catch (const std::exception& e) {
    // A screenshot is not worth the game's frame.
    DPrintWarning("No screenshots folder: {}", e.what());
    activity.StopWithResult("NoFolder");
    return;
  }
  const auto ipcPath = fmt::format(
    L"{}/{}-{}-openxr-ipc.dds", folder, slot.mId, frame.mCopyTime);
  const auto swapchainPath = fmt::format(
    L"{}/{}-{}-openxr-swapchain.dds", folder, slot.mId, frame.mCopyTime);
  DirectX::SaveDDSTextureToFile(mContext.Get(), sourceTexture, ipcPath.c_str());
  DirectX::SaveDDSTextureToFile(
    mContext.Get(), swapchainImage, swapchainPath.c_str());
}

CorvaneXrSession::SwapChain::SwapChain(SwapChain&& other) noexcept
  : mNext(other.mNext),
    mWidth(other.mWidth),
    mHeight(other.mHeight),
    mSwapchain(other.mSwapchain),
    mImages(std::move(other.mImages)),
    mShownOverlay(other.mShownOverlay) {
  other.mImages.clear();
  other.mMoved = true;
}

CorvaneXrSession::SwapChain::~SwapChain() {
  ScopedTraceActivity activity {
    "CorvaneXrSession::SwapChain::~SwapChain()",
    std::source_location::current(),
    TraceBool32 {"Moved", mMoved}};
  if (!mMoved && mSwapchain) {
    mNext->xrDestroySwapchain(mSwapchain);
  }
}

void CorvaneXrSession::SwapChain::Reset() noexcept {
  if (!mMoved && mSwapchain) {
    mNext->xrDestroySwapchain(mSwapchain);
  }
  mImages.clear();
  mWidth = 0;
  mHeight = 0;
  mSwapchain = XR_NULL_HANDLE;
  mNext = nullptr;
  mShownOverlay.reset();
}

void CorvaneXrSession::SwapChain::EnsureSize(
  ID3D11Device5* device,
  OpenXRNext* next,
  XrSession session,
  const std::pair<DXGI_FORMAT, DXGI_FORMAT>& format,
  int32_t width,
  int32_t height,
  bool logFailures) {
  if (width == mWidth && height == mHeight) {
    return;
  }
  Reset();

  XrSwapchainCreateInfo createInfo {XR_TYPE_SWAPCHAIN_CREATE_INFO};
  createInfo.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
  createInfo.format = format.first;
  createInfo.sampleCount = 1;
  createInfo.width = static_cast<uint32_t>(width);
  createInfo.height = static_cast<uint32_t>(height);
  createInfo.faceCount = 1;
  createInfo.arraySize = 1;
  createInfo.mipCount = 1;
  XrSwapchain swapchain {XR_NULL_HANDLE};
  if (const auto result = next->xrCreateSwapchain(session, &createInfo, &swapchain);
      XR_FAILED(result)) {
    if (logFailures) {
      DPrintError("xrCreateSwapchain failed: {}", static_cast<int>(result));
    }
    return;
  }
  // Until it is stored below, the new swapchain is destroyed on every way
  // out, exceptions included.
  SwapchainOwnership ownership {next, swapchain};

  uint32_t count {};
  if (const auto result
      = next->xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr);
      XR_FAILED(result)) {
    if (logFailures) {
      DPrintError(
        "xrEnumerateSwapchainImages length call failed: {}",
        static_cast<int>(result));
    }
    return;
  }
  std::vector<XrSwapchainImageD3D11KHR> images(
    count, {XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR});
  if (const auto result = next->xrEnumerateSwapchainImages(
        swapchain,
        count,
        &count,
        reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
      XR_FAILED(result)) {
    if (logFailures) {
      DPrintError(
        "xrEnumerateSwapchainImages call failed: {}", static_cast<int>(result));
    }
    return;
  }

  std::vector<Image> views;
  views.reserve(count);
  for (const auto& image: images) {
    const D3D11_RENDER_TARGET_VIEW_DESC description {
      .Format = static_cast<DXGI_FORMAT>(format.second),
      .ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D,
      .Texture2D = {.MipSlice = 0},
    };
    Image entry {image.texture};
    THROW_IF_FAILED(device->CreateRenderTargetView(
      image.texture, &description, entry.mRenderTargetView.GetAddressOf()));
    views.push_back(std::move(entry));
  }

  ownership.Release();
  mImages = std::move(views);
  mNext = next;
  mWidth = width;
  mHeight = height;
  mSwapchain = swapchain;
}
