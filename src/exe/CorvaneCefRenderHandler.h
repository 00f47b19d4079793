#pragma once

// The render handler of one page's windowless browser: it sizes the page's
// view, copies every painted frame into a ring of three textures that other
// processes open through NT handles, signals the page's shared fence with
// the frame's number and publishes the ring and the newest frame number in
// the page's slot of the shared block. It also keeps the page's size in
// metres in the slot and hands each frame to the SteamVR overlay.
//
// Everything but the destructor runs on CEF's UI thread.

#include <windows.h>

#include <d3d11_4.h>
#include <wrl/client.h>

#include <include/cef_render_handler.h>
#include <wil/resource.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "SharedMemory.h"
#include "UserConfiguration.h"

struct DXResources;
class OpenVRClient;

class CorvaneCefRenderHandler final : public CefRenderHandler {
 public:
  // Creates the page's shared fence and publishes its handle in the slot;
  // throws a Windows-result error when the fence or its handle cannot be
  // made. Only `resolutionScale` of the configuration root is read, here.
  CorvaneCefRenderHandler(
    DXResources* dxResources,
    const UserConfiguration::TopLevel* topLevel,
    UserConfiguration::Overlay* overlayConfig,
    const std::shared_ptr<wil::unique_mutex>& sharedMemoryMutex,
    IPC::Overlay* ipcOverlay,
    OpenVRClient* openVRClient);
  // Clears the slot under the shared block's mutex, unless another host took
  // the block over or the slot was given to another page meanwhile.
  ~CorvaneCefRenderHandler() override;
  CorvaneCefRenderHandler(const CorvaneCefRenderHandler&) = delete;
  CorvaneCefRenderHandler& operator=(const CorvaneCefRenderHandler&) = delete;

  // Whether the pages refuse a configured resolution scale and render at
  // scale 1: one that is not finite, or at which the default view would be
  // larger than a Direct3D 11 texture. The handler refuses it silently; the
  // configuration's load warns of it once for all pages.
  static bool RefusesScale(float resolutionScale);

  void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  // The software road: the frame goes through a texture of its own into the
  // accelerated road.
  void OnPaint(
    CefRefPtr<CefBrowser> browser,
    PaintElementType type,
    const RectList& dirtyRects,
    const void* buffer,
    int width,
    int height) override;
  void OnAcceleratedPaint(
    CefRefPtr<CefBrowser> browser,
    PaintElementType type,
    const RectList& dirtyRects,
    const CefAcceleratedPaintInfo& info) override;

  // The page's requested view size in CSS pixels. A size whose side is not
  // positive or is larger than a Direct3D 11 texture once scaled is
  // refused with a Warning, and the view keeps its size.
  void Resize(CefRefPtr<CefBrowser> browser, int32_t width, int32_t height);

  // The size part of edit mode: an offset in metres on the configured length.
  void AdjustSize(float delta);
  void ResetSize();
  void CommitSize();

  // Writes the size in metres into the slot and pushes to SteamVR.
  void UpdateSize();
  // Hands the newest frame to the SteamVR overlay, when there are both.
  void PushToOpenVR();

 private:
  // The view until the page asks for a size, in CSS pixels.
  static constexpr int32_t DefaultViewWidth = 1024;
  static constexpr int32_t DefaultViewHeight = 768;

  // One ring texture and its NT handle.
  struct FrameSlot {
    uint32_t mWidth {};
    uint32_t mHeight {};
    Microsoft::WRL::ComPtr<ID3D11Texture2D> mTexture;
    wil::unique_handle mHandle;
  };

  // A side of the view in pixels.
  int Scaled(int32_t side) const;
  // Whether a requested side gives a view side from 1 to the largest
  // texture side.
  bool FitsView(int32_t side) const;
  // Whether the slot still belongs to this handler's page: neither given to
  // another page nor taken over by another host. Another's slot is neither
  // written nor cleared.
  bool OwnsSlot() const;
  // Makes ring entry `entry` a w × h texture and publishes it in `record`.
  void RecreateRingTexture(
    FrameSlot& entry,
    IPC::FrameTexture& record,
    uint32_t width,
    uint32_t height);
  void CopyAndPublish(
    uint64_t frame,
    FrameSlot& entry,
    IPC::FrameTexture& record,
    ID3D11Texture2D* source,
    uint32_t width,
    uint32_t height);
  void SaveScreenshot(ID3D11Texture2D* source, int64_t copyTime) const;

  DXResources* mDXResources {};
  UserConfiguration::Overlay* mOverlayConfig {};
  std::shared_ptr<wil::unique_mutex> mSharedMemoryMutex;
  IPC::Overlay* mIPCOverlay {};
  OpenVRClient* mOpenVRClient {};
  // The block that holds the slot; null when the slot lies in no block.
  IPC::SharedMemory* mBlock {};
  // The slot's overlay id when this handler was made.
  uint64_t mOverlayId {};
  float mScale {1.0f};
  std::optional<float> mZoomLevel;
  int32_t mViewWidth {DefaultViewWidth};
  int32_t mViewHeight {DefaultViewHeight};
  uint32_t mTextureWidth {};
  uint32_t mTextureHeight {};
  uint64_t mFenceValue {};
  Microsoft::WRL::ComPtr<ID3D11Fence> mFence;
  wil::unique_handle mFenceHandle;
  std::array<FrameSlot, IPC::Overlay::FrameCount> mTextures;
  uint32_t mLastScreenshotRequestCount {};
  float mSizeOffset {};

  IMPLEMENT_REFCOUNTING(CorvaneCefRenderHandler);
};
