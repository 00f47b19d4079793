/*
 * Sizes the page's view from the configured resolution scale, then turns each painted frame into a
 * published one: OnAcceleratedPaint opens CEF's shared texture, picks the ring entry at the next
 * frame number modulo IPC::Overlay::FrameCount and rebuilds it when the size changes, and
 * CopyAndPublish copies into it, signals the shared fence with that number and stores the number
 * in the slot last. OnPaint wraps a software frame in a texture and joins the same path. Every
 * write to the slot first checks OwnsSlot, so a slot given to another page or taken over by
 * another host stays untouched. The size in metres is recomputed from the frame's aspect ratio and
 * the edit-mode offset, and each change is pushed to SteamVR.
 */
#include "CorvaneCefRenderHandler.h"

#include <ScreenGrab.h>
#include <dxgi1_2.h>
#include <wil/result.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <source_location>
#include <string>

#include "DXResources.h"
#include "DataFolders.h"
#include "OpenVRClient.h"
#include "ScopedTraceActivity.h"
#include "SharedMemoryLock.h"
#include "SharedMemoryMapping.h"
#include "dprint.h"

using Microsoft::WRL::ComPtr;

namespace {

// The smallest float above 1.0: a scale of 1.0 or below renders at scale 1.
constexpr float MinimumScale = 1.0000001f;
// Chromium's zoom factor is this to the power of the zoom level.
constexpr float ZoomFactorPerLevel = 1.2f;
// How long a paint waits for CEF's keyed mutex; the result of the wait is not checked, so the copy
// goes ahead either way.
constexpr DWORD KeyedMutexTimeoutMs = 500;
// The edit mode never makes a page shorter than this, in metres.
constexpr float MinimumLength = 0.01f;
// Direct3D 11's largest texture side: no view is larger once scaled.
constexpr int32_t MaximumViewSide = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;

// Raw performance-counter ticks, stored as a frame's copy time and used in screenshot file names.
int64_t PerformanceCounter() {
  LARGE_INTEGER value {};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

// A BGRA texture that shaders read, shared with other devices as `miscFlags`
// say.
D3D11_TEXTURE2D_DESC FrameTextureDesc(UINT width, UINT height, UINT miscFlags) {
  return {
    .Width = width,
    .Height = height,
    .MipLevels = 1,
    .ArraySize = 1,
    .Format = DXGI_FORMAT_B8G8R8A8_UNORM,
    .SampleDesc = {1, 0},
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = D3D11_BIND_SHADER_RESOURCE,
    .CPUAccessFlags = 0,
    .MiscFlags = miscFlags,
  };
}

// Closes a handle without changing the thread's last-error value.
void CloseKeepingLastError(wil::unique_handle& handle) {
  const auto error = GetLastError();
  handle.reset();
  SetLastError(error);
}

}// namespace

CorvaneCefRenderHandler::CorvaneCefRenderHandler(
  DXResources* dxResources,
  const UserConfiguration::TopLevel* topLevel,
  UserConfiguration::Overlay* overlayConfig,
  const std::shared_ptr<wil::unique_mutex>& sharedMemoryMutex,
  IPC::Overlay* ipcOverlay,
  OpenVRClient* openVRClient)
  : mDXResources(dxResources),
    mOverlayConfig(overlayConfig),
    mSharedMemoryMutex(sharedMemoryMutex),
    mIPCOverlay(ipcOverlay),
    mOpenVRClient(openVRClient),
    mBlock(BlockOfSlot(ipcOverlay)),
    mOverlayId(std::atomic_ref(ipcOverlay->mId).load()) {
  // Example: a scale of 1.44 gives a zoom level of log(1.44)/log(1.2) = 2, and the view rect grows
  // by the same factor, so the page keeps its CSS layout at more pixels.
  const auto scale = topLevel->resolutionScale;
  // A scale at or below 1 leaves mScale at 1 and mZoomLevel empty, so Resize sets zoom level 0.
  if (scale > MinimumScale && !RefusesScale(scale)) {
    mScale = scale;
    mZoomLevel = std::log(scale) / std::log(ZoomFactorPerLevel);
    DPrintVerbose("Scale: {}x, Chrome zoom level: {}", scale, *mZoomLevel);
  }

  // The fence is shared so that readers in other processes can wait until it reaches a frame's
  // number.
  THROW_IF_FAILED(mDXResources->mDevice->CreateFence(
    0, D3D11_FENCE_FLAG_SHARED, IID_PPV_ARGS(&mFence)));
  THROW_IF_FAILED(
    mFence->CreateSharedHandle(nullptr, GENERIC_READ, nullptr, mFenceHandle.put()));
  // CEF asks for the handler once the browser exists, which may be after
  // another host took the block over.
  if (OwnsSlot()) {
    std::atomic_ref(mIPCOverlay->mFenceHandle)
      .store(reinterpret_cast<uint64_t>(mFenceHandle.get()));
  }
}

CorvaneCefRenderHandler::~CorvaneCefRenderHandler() {
  ScopedTraceActivity activity {
    "~CorvaneCefRenderHandler()", std::source_location::current()};
  // Held across removing the SteamVR overlay and clearing the slot, so no other writer sees a
  // half-cleared slot.
  const SharedMemoryLock lock {mSharedMemoryMutex->get()};
  if (mOpenVRClient) {
    mOpenVRClient->DestroyOverlay(mOverlayId);
  }
  // A slot that carries another id was given to a new page, whose
  // publication must survive this page's end.
  if (OwnsSlot()) {
    std::memset(static_cast<void*>(mIPCOverlay), 0, sizeof(IPC::Overlay));
  }
}

bool CorvaneCefRenderHandler::OwnsSlot() const {
  // A null mBlock skips the takeover check; the id comparison alone still decides.
  return !(mBlock && IPC::IsTakenOver(*mBlock, GetCurrentProcessId()))
    && std::atomic_ref(mIPCOverlay->mId).load(std::memory_order_relaxed) == mOverlayId;
}

bool CorvaneCefRenderHandler::RefusesScale(float resolutionScale) {
  // Compared unrounded: the rounded side of a huge scale overflows.
  const auto longestSide = static_cast<float>(std::max(DefaultViewWidth, DefaultViewHeight));
  // Example: the longest default side is 1024, so a scale of 16 (16384 pixels) is kept and 16.5 is
  // refused; NaN and infinities fail isfinite.
  return !std::isfinite(resolutionScale)
    || resolutionScale * longestSide > static_cast<float>(MaximumViewSide);
}

void CorvaneCefRenderHandler::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) {
  // Example: the default 1024 × 768 view at scale 1.5 is reported as 1536 × 1152 pixels.
  rect = CefRect {0, 0, Scaled(mViewWidth), Scaled(mViewHeight)};
}

int CorvaneCefRenderHandler::Scaled(int32_t side) const {
  return static_cast<int>(std::lroundf(static_cast<float>(side) * mScale));
}

bool CorvaneCefRenderHandler::FitsView(int32_t side) const {
  // The scale is at least 1, so a side past the limit fails before the
  // product could overflow.
  return side > 0 && side <= MaximumViewSide && Scaled(side) <= MaximumViewSide;
}

void CorvaneCefRenderHandler::OnAcceleratedPaint(
  CefRefPtr<CefBrowser>,
  PaintElementType,
  const RectList&,
  const CefAcceleratedPaintInfo& info) {
  ScopedTraceActivity activity {
    "CorvaneCefRenderHandler::OnAcceleratedPaint()", std::source_location::current()};
  if (!OwnsSlot()) {
    return;
  }
  // Frame numbers start at 1; mFenceValue only moves in CopyAndPublish, so a frame dropped on an
  // open failure or a wrong format leaves its number to the next one.
  const auto frame = mFenceValue + 1;
  const auto index = frame % IPC::Overlay::FrameCount;
  auto& record = mIPCOverlay->mFrames[index];
  const auto width = static_cast<uint32_t>(info.extra.visible_rect.width);
  const auto height = static_cast<uint32_t>(info.extra.visible_rect.height);

  ComPtr<ID3D11Texture2D> source;
  const auto opened = mDXResources->mDevice->OpenSharedResource1(
    info.shared_texture_handle, IID_PPV_ARGS(&source));
  if (FAILED(opened)) {
    // Static, so the warning shows once per process, not once per page.
    static std::once_flag warned;
    std::call_once(
      warned, [opened] {
        DPrintWarning("Failed to open CEF texture: {:#010x}", static_cast<uint32_t>(opened));
      });
    return;
  }

  ComPtr<IDXGIKeyedMutex> keyedMutex;
  if (SUCCEEDED(source.As(&keyedMutex))) {
    // A frame that is late is still better copied than dropped.
    keyedMutex->AcquireSync(0, KeyedMutexTimeoutMs);
  }
  // Releases the keyed mutex on every exit, including a throw from the copy or the fence signal.
  const auto releaseKeyedMutex = wil::scope_exit([&] {
    if (keyedMutex) {
      keyedMutex->ReleaseSync(0);
    }
  });

  auto& entry = mTextures[index];
  // The entry is emptied before the format check, so a refused frame leaves no stale texture
  // published for a new size and the next frame tries again.
  if (!entry.mTexture || entry.mWidth != width || entry.mHeight != height) {
    entry.mWidth = 0;
    entry.mHeight = 0;
    entry.mTexture.Reset();
    CloseKeepingLastError(entry.mHandle);
    if (info.format != CEF_COLOR_TYPE_BGRA_8888) {
      DPrintError("CEF texture format {} is not B8G8R8A8", static_cast<int>(info.format));
      return;
    }
    RecreateRingTexture(entry, record, width, height);
  }
  CopyAndPublish(frame, entry, record, source.Get(), width, height);
}

void CorvaneCefRenderHandler::RecreateRingTexture(
  FrameSlot& entry,
  IPC::FrameTexture& record,
  uint32_t width,
  uint32_t height) {
  // No keyed mutex on the ring textures: readers are synchronised through the fence value instead.
  const auto desc = FrameTextureDesc(
    width, height, D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE);
  ComPtr<ID3D11Texture2D> texture;
  THROW_IF_FAILED(mDXResources->mDevice->CreateTexture2D(&desc, nullptr, &texture));
  ComPtr<IDXGIResource1> resource;
  THROW_IF_FAILED(texture.As(&resource));
  entry.mWidth = width;
  entry.mHeight = height;
  entry.mTexture = std::move(texture);
  THROW_IF_FAILED(resource->CreateSharedHandle(
    nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, entry.mHandle.put()));

  // A reader that finds the new generation finds the handle and size too.
  std::atomic_ref(record.mTextureHandle)
    .store(reinterpret_cast<uint64_t>(entry.mHandle.get()), std::memory_order_relaxed);
  std::atomic_ref(record.mWidth).store(width, std::memory_order_relaxed);
  std::atomic_ref(record.mHeight).store(height, std::memory_order_relaxed);
  // The release increment comes after the relaxed stores, so a reader that acquires this
  // generation sees the new handle and size.
  std::atomic_ref(record.mGeneration).fetch_add(1, std::memory_order_release);
}

void CorvaneCefRenderHandler::CopyAndPublish(
  uint64_t frame,
  FrameSlot& entry,
  IPC::FrameTexture& record,
  ID3D11Texture2D* source,
  uint32_t width,
  uint32_t height) {
  // Serialises use of the shared immediate context with its other users.
  std::scoped_lock lock {*mDXResources->mMutex};
  const auto requests = std::atomic_ref(mIPCOverlay->mScreenshotRequestCount).load();
  // Example: with 3 requests counted and 2 seen, this frame is saved and marked; several requests
  // between two frames give one screenshot.
  const bool screenshot = mLastScreenshotRequestCount < requests;
  record.mScreenshotRequested = screenshot ? 1 : 0;
  mLastScreenshotRequestCount = requests;

  const auto& context = mDXResources->mContext;
  context->CopySubresourceRegion(entry.mTexture.Get(), 0, 0, 0, 0, source, 0, nullptr);
  // The fence reaches the frame number once the GPU has finished the copy; readers wait on that
  // value before reading the entry.
  THROW_IF_FAILED(context->Signal(mFence.Get(), frame));
  const auto copyTime = PerformanceCounter();
  std::atomic_ref(record.mCopyTime).store(copyTime, std::memory_order_relaxed);

  if (screenshot) {
    // Saves CEF's source texture, which is still held under the keyed mutex.
    SaveScreenshot(source, copyTime);
  }
  // A new frame size changes the aspect ratio, so the size in metres is recomputed.
  if (width != mTextureWidth || height != mTextureHeight) {
    mTextureWidth = width;
    mTextureHeight = height;
    UpdateSize();
  }
  // Set before PushToOpenVR, which picks its ring entry from mFenceValue.
  mFenceValue = frame;
  // Last: a reader that finds this frame number finds its record complete.
  std::atomic_ref(mIPCOverlay->mFrameCount).store(frame, std::memory_order_release);
  PushToOpenVR();
}

void CorvaneCefRenderHandler::SaveScreenshot(ID3D11Texture2D* source, int64_t copyTime) const {
  std::wstring folder;
  try {
    folder = GetScreenshotsFolder().wstring();
  } catch (const std::exception& e) {
    // A screenshot is not worth the frame, nor the host.
    DPrintWarning("No screenshots folder: {}", e.what());
    return;
  }
  // The slot's id and the copy time keep the names of different pages and frames apart.
  const auto path = fmt::format(L"{}/{}-{}-cef.dds", folder, mIPCOverlay->mId, copyTime);
  DirectX::SaveDDSTextureToFile(mDXResources->mContext.Get(), source, path.c_str());
}

void CorvaneCefRenderHandler::OnPaint(
  CefRefPtr<CefBrowser> browser,
  PaintElementType type,
  const RectList& dirtyRects,
  const void* buffer,
  int width,
  int height) {
  ScopedTraceActivity activity {
    "CorvaneCefRenderHandler::OnPaint()", std::source_location::current()};
  static std::once_flag warned;
  std::call_once(warned, [] {
    DPrintWarning(
      "In ChromiumRenderHandler::OnPaint() - should always be using "
      "OnAcceleratedPaint() instead, unless we're in a VM for testing");
  });

  // The keyed-mutex flag lets OnAcceleratedPaint acquire this texture as it does CEF's own; rows
  // are width × 4 bytes of BGRA.
  const auto desc = FrameTextureDesc(
    static_cast<UINT>(width),
    static_cast<UINT>(height),
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE);
  const D3D11_SUBRESOURCE_DATA pixels {
    .pSysMem = buffer,
    .SysMemPitch = static_cast<UINT>(width) * 4,
    .SysMemSlicePitch = 0,
  };
  ComPtr<ID3D11Texture2D> texture;
  if (FAILED(mDXResources->mDevice->CreateTexture2D(&desc, &pixels, &texture))) {
    return;
  }
  ComPtr<IDXGIResource1> resource;
  THROW_IF_FAILED(texture.As(&resource));
  wil::unique_handle handle;
  if (FAILED(resource->CreateSharedHandle(
        nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, handle.put()))) {
    // A failed call can leave INVALID_HANDLE_VALUE in the wrapper, which is released rather than
    // closed.
    if (handle.get() == INVALID_HANDLE_VALUE) {
      static_cast<void>(handle.release());
    }
    return;
  }

  CefAcceleratedPaintInfo info;
  info.shared_texture_handle = handle.get();
  info.format = CEF_COLOR_TYPE_BGRA_8888;
  info.extra.visible_rect = {0, 0, width, height};
  info.extra.source_size = {width, height};
  // The texture and its handle live until this call returns, which covers the synchronous open and
  // copy.
  OnAcceleratedPaint(browser, type, dirtyRects, info);
}

void CorvaneCefRenderHandler::Resize(
  CefRefPtr<CefBrowser> browser,
  int32_t width,
  int32_t height) {
  // CEF ends the whole host when a view is empty; a page's request of an
  // empty or oversized view changes nothing.
  if (!FitsView(width) || !FitsView(height)) {
    DPrintWarning(
      "Refused to resize to {}x{}, keeping {}x{}: {}",
      width,
      height,
      mViewWidth,
      mViewHeight,
      browser->GetMainFrame()->GetURL().ToString());
    return;
  }
  const auto host = browser->GetHost();
  // The zoom is applied on every accepted request, even when the size is unchanged.
  host->SetZoomLevel(mZoomLevel.value_or(0.0f));
  const auto oldWidth = std::exchange(mViewWidth, width);
  const auto oldHeight = std::exchange(mViewHeight, height);
  // An unchanged size returns before WasResized, so CEF does not lay out and repaint again.
  if (width == oldWidth && height == oldHeight) {
    return;
  }
  host->WasResized();
  DPrintVerbose(
    "Was resized: {}x{}: {}", width, height, browser->GetMainFrame()->GetURL().ToString());
}

void CorvaneCefRenderHandler::UpdateSize() {
  // Before the first frame there is no aspect ratio to work with; the first
  // frame writes the size.
  if (mTextureWidth == 0 || mTextureHeight == 0) {
    return;
  }
  const auto& physicalSize = mOverlayConfig->physicalSize;
  const auto length = physicalSize.length + mSizeOffset;
  // Example: Width dimension, length 0.15 m and a 1024 × 768 frame give an aspect of 1.333 and a
  // height of 0.1125 m.
  const auto aspectRatio
    = static_cast<float>(mTextureWidth) / static_cast<float>(mTextureHeight);
  switch (physicalSize.dimension) {
    case UserConfiguration::Dimension::Width:
      mIPCOverlay->mWidth = length;
      mIPCOverlay->mHeight = length / aspectRatio;
      break;
    case UserConfiguration::Dimension::Height:
      mIPCOverlay->mWidth = length * aspectRatio;
      mIPCOverlay->mHeight = length;
      break;
  }
  PushToOpenVR();
}

void CorvaneCefRenderHandler::AdjustSize(float delta) {
  // Only a lower bound: with a length of 0.15 the offset stops at −0.14, so the page never drops
  // below 1 cm.
  mSizeOffset = std::max(mSizeOffset + delta, -(mOverlayConfig->physicalSize.length - MinimumLength));
  UpdateSize();
}

void CorvaneCefRenderHandler::ResetSize() {
  mSizeOffset = 0;
  UpdateSize();
}

void CorvaneCefRenderHandler::CommitSize() {
  // Folds the offset into the configuration record, so a later reset keeps the committed length.
  mOverlayConfig->physicalSize.length += mSizeOffset;
  mSizeOffset = 0;
  UpdateSize();
}

void CorvaneCefRenderHandler::PushToOpenVR() {
  // Before any frame every entry is empty, so nothing is pushed until the first copy.
  const auto& entry = mTextures[mFenceValue % IPC::Overlay::FrameCount];
  if (mOpenVRClient && entry.mTexture) {
    mOpenVRClient->UpdateOverlay(mIPCOverlay, entry.mTexture.Get(), entry.mWidth, entry.mHeight);
  }
}
