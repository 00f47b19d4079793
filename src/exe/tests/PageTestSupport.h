#pragma once

// What the tests of the pages road share: a shared block in a mapping of its
// own, frames as Chromium hands them over in shared textures, and the host's
// objects a page's client and render handler are made with.

#include <windows.h>

#include <d3d11_4.h>
#include <wrl/client.h>

#include <include/cef_render_handler.h>
#include <wil/resource.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "D3D11TestSupport.h"
#include "DXResources.h"
#include "SharedMemory.h"
#include "UserConfiguration.h"

// The block's layout in an unnamed paging-file mapping, mapped from its
// first byte as the host maps the real one; `Extra` more bytes follow it
// for a test's own use. Another process reaches it by duplicating
// Mapping() out of this one.
class TestBlock {
 public:
  static constexpr size_t ExtraSize = 4096;

  TestBlock();
  TestBlock(const TestBlock&) = delete;
  TestBlock& operator=(const TestBlock&) = delete;
  ~TestBlock();

  IPC::SharedMemory& Block() const {
    return *static_cast<IPC::SharedMemory*>(mView);
  }
  void* Extra() const {
    return static_cast<uint8_t*>(mView) + sizeof(IPC::SharedMemory);
  }
  HANDLE Mapping() const {
    return mMapping.get();
  }

 private:
  wil::unique_handle mMapping;
  void* mView {};
};

// Maps a TestBlock of another process, given that process and the value of
// its mapping handle there; null on failure.
void* MapTestBlockOf(HANDLE process, uint64_t mappingHandle, wil::unique_handle& mapping);

// Frames in shared textures of a device of their own, as Chromium's GPU
// process paints them: NT handles, a keyed mutex, one colour per frame.
class ChromiumFrames {
 public:
  struct Frame {
    Microsoft::WRL::ComPtr<ID3D11Texture2D> mTexture;
    wil::unique_handle mHandle;
    CefAcceleratedPaintInfo mInfo;
  };

  ChromiumFrames();
  // A width × height frame filled with `texel` (B, G, R, A from the lowest
  // byte), described as Chromium describes it.
  Frame Make(
    uint32_t width,
    uint32_t height,
    uint32_t texel,
    cef_color_type_t format = CEF_COLOR_TYPE_BGRA_8888) const;

 private:
  CompatDevice mDevice;
};

// A distinct opaque colour for each frame number.
uint32_t FrameTexel(uint64_t frame);

// The newest frame of a slot, as FrameReader found it.
struct PublishedFrame {
  uint64_t mFrame {};
  uint64_t mGeneration {};
  uint32_t mWidth {};
  uint32_t mHeight {};
  // Whether the texture had to be opened anew for this frame.
  bool mOpened {};
  // B, G, R, A from the lowest byte, row after row.
  std::vector<uint32_t> mTexels;

  uint32_t At(uint32_t x, uint32_t y) const {
    return mTexels.at(size_t {y} * mWidth + x);
  }
};

// Reads a slot's frames by the layer's rules, on a device of its own: the
// frame count, then that frame's ring record, the record's texture opened
// anew whenever its generation changes, and a wait for the frame's fence
// value before the texture is read. What was opened for a page is dropped
// once the slot carries another page's id; a read that met no frame, or a
// slot changing pages, gives a frame without texels. Handles are duplicated
// out of `host`, the publishing process (which may be this one). Failures
// throw.
class FrameReader {
 public:
  FrameReader(HANDLE host, IPC::Overlay& slot);

  PublishedFrame ReadNewestFrame();

 private:
  struct Texture {
    uint64_t mGeneration {};
    Microsoft::WRL::ComPtr<ID3D11Texture2D> mTexture;
  };

  HANDLE mHost;
  IPC::Overlay& mSlot;
  CompatDevice mDevice;
  uint64_t mPageId {};
  Microsoft::WRL::ComPtr<ID3D11Fence> mFence;
  std::unordered_map<uint64_t, Texture> mTextures;
};

// The host's objects that a page is made with: the device, the
// configuration, the block's mutex and the page's slot (slot 4, the first
// user page's) in a TestBlock.
struct PageEnvironment {
  PageEnvironment();

  IPC::Overlay& Slot() const {
    return mBlock.Block().mOverlays[SlotIndex];
  }

  static constexpr size_t SlotIndex = 4;

  DXResources mDXResources;
  UserConfiguration::TopLevel mTopLevel;
  UserConfiguration::Overlay mOverlay;
  std::shared_ptr<wil::unique_mutex> mMutex;
  TestBlock mBlock;
};
