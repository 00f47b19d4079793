#pragma once

// The host's side of the shared block, played by a test or a benchmark: it
// owns the block and its mutex, gives every slot a shared fence and a ring
// of three shared textures on a Direct3D 11.4 device of its own, and
// publishes frames in the order the layer relies on.

#include <d3d11_4.h>
#include <windows.h>
#include <wrl/client.h>

#include <wil/resource.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "SharedMemoryMapping.h"

class TestHost {
 public:
  static constexpr float OverlayWidth = 1.0f;
  static constexpr float OverlayHeight = 0.5f;

  // The texel (B, G, R, A from the lowest byte) at x, y of frame v of a
  // slot.
  using Texels = std::function<uint32_t(size_t slot, uint64_t frame, uint32_t x, uint32_t y)>;
  // Changes the block's header and slots from their defaults before the
  // layer can see them.
  using Setup = std::function<void(IPC::SharedMemory& block)>;

  TestHost(
    size_t slotCount,
    uint32_t width,
    uint32_t height,
    const Setup& setup = {},
    Texels texels = {});
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  IPC::SharedMemory& Block() const {
    return *mMapping.Get();
  }
  void StampKeepAlive();
  // Frame v of a slot goes to ring texture v % 3, which is created anew
  // when missing or of another size than the current one.
  void PublishFrame(size_t slot);
  void PublishFrames();
  // Later frames have this size.
  void Resize(uint32_t width, uint32_t height);

  // The texel (B, G, R, A from the lowest byte) at x, y of a slot's frames
  // by default.
  static uint32_t Texel(size_t slot, uint32_t x, uint32_t y);

 private:
  struct Slot {
    Microsoft::WRL::ComPtr<ID3D11Fence> mFence;
    wil::unique_handle mFenceHandle;
    std::array<Microsoft::WRL::ComPtr<ID3D11Texture2D>, 3> mTextures;
    std::array<wil::unique_handle, 3> mTextureHandles;
    uint64_t mFrame {0};
  };

  SharedMemoryMapping mMapping;
  wil::unique_mutex mMutex;
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;
  std::vector<Slot> mSlots;
  uint32_t mWidth;
  uint32_t mHeight;
  Texels mTexels;
  std::vector<uint32_t> mPixels;
};
