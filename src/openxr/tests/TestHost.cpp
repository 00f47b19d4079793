/*
 * Plays the host that feeds overlays through the shared block. The constructor maps the block and
 * creates a device and a mutex. Under the mutex it fills every slot, giving each a shared fence,
 * and then applies the optional setup. It then publishes a first frame per slot and stamps the
 * keep-alive. Each later PublishFrame call fills one ring texture through mTexels, signals the
 * slot's fence with the frame number and only then stores that number as the slot's frame count.
 */
#include "TestHost.h"

#include <wil/result.h>

#include <atomic>
#include <stdexcept>

#include "D3D11TestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

int64_t Now() {
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}// namespace

TestHost::TestHost(
  size_t slotCount,
  uint32_t width,
  uint32_t height,
  const Setup& setup,
  Texels texels)
  : mSlots(slotCount),
    mWidth(width),
    mHeight(height),
    mTexels(texels ? std::move(texels) : [](size_t slot, uint64_t, uint32_t x, uint32_t y) {
      return Texel(slot, x, y);
    }) {
  auto mapping = SharedMemoryMapping::Create();
  if (!mapping) {
    THROW_HR(mapping.error());
  }
  mMapping = std::move(*mapping);
  auto device = CreateCompatDevice();
  mDevice = std::move(device.mDevice);
  mContext = std::move(device.mContext);

  // The mutex's handle value and this process's id are published in the block, marking this
  // process as the feeder.
  mMutex.create();
  auto& block = Block();
  block.mMutexHandle = reinterpret_cast<uint64_t>(mMutex.get());
  block.mFeederProcessId = GetCurrentProcessId();

  // The slots, their count and the setup are all written while the mutex is held, so the block is
  // never seen half filled.
  THROW_LAST_ERROR_IF(WaitForSingleObject(mMutex.get(), INFINITE) != WAIT_OBJECT_0);
  IPC::AtomicSetFlags(block.mFlags, IPC::SharedMemoryFlags::OpenXREnabled);
  for (size_t i = 0; i < slotCount; ++i) {
    auto& slot = block.mOverlays[i];
    // Slot ids start at 1: slot 0 has id 1.
    slot.mId = i + 1;
    slot.mPose = {{0, 0, 0, 1}, {0, 0, -1}};
    slot.mWidth = OverlayWidth;
    slot.mHeight = OverlayHeight;
    slot.mAlpha = 1;
    THROW_IF_FAILED(mDevice->CreateFence(
      0, D3D11_FENCE_FLAG_SHARED, IID_PPV_ARGS(&mSlots[i].mFence)));
    THROW_IF_FAILED(mSlots[i].mFence->CreateSharedHandle(
      nullptr, GENERIC_ALL, nullptr, mSlots[i].mFenceHandle.put()));
    slot.mFenceHandle = reinterpret_cast<uint64_t>(mSlots[i].mFenceHandle.get());
  }
  block.mOverlayCount = static_cast<uint32_t>(slotCount);
  if (setup) {
    setup(block);
  }
  mMutex.ReleaseMutex();
  PublishFrames();
  // Alive from the moment it is ready, not from before the set-up, which
  // can take longer than a layer waits for a stamp.
  StampKeepAlive();
}

void TestHost::StampKeepAlive() {
  std::atomic_ref(Block().mKeepAliveTime).store(Now());
}

void TestHost::PublishFrames() {
  for (size_t i = 0; i < mSlots.size(); ++i) {
    PublishFrame(i);
  }
}

void TestHost::PublishFrame(size_t index) {
  auto& slot = mSlots.at(index);
  auto& published = Block().mOverlays[index];
  // Frame numbers start at 1 and pick ring entries modulo 3: frame 1 goes to ring 1, and frame 3
  // goes to ring 0.
  const auto frame = slot.mFrame + 1;
  const auto ring = frame % IPC::Overlay::FrameCount;
  auto& record = published.mFrames[ring];
  auto& texture = slot.mTextures[ring];

  D3D11_TEXTURE2D_DESC desc {};
  if (texture) {
    texture->GetDesc(&desc);
  }
  // A ring texture of another size is replaced, together with its shared handle, by a new one.
  if (!texture || desc.Width != mWidth || desc.Height != mHeight) {
    texture.Reset();
    texture = CreateTestTexture(
      mDevice.Get(),
      mWidth,
      mHeight,
      {.mMiscFlags = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE});
    ComPtr<IDXGIResource1> resource;
    THROW_IF_FAILED(texture.As(&resource));
    THROW_IF_FAILED(resource->CreateSharedHandle(
      nullptr,
      DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
      nullptr,
      slot.mTextureHandles[ring].put()));
    record.mTextureHandle = reinterpret_cast<uint64_t>(slot.mTextureHandles[ring].get());
    record.mWidth = mWidth;
    record.mHeight = mHeight;
    // The generation is raised after the new handle and size are written, which tells a reader the
    // record now points to a different texture.
    std::atomic_ref(record.mGeneration).fetch_add(1);
  }

  // The pixel buffer is reused across calls and only grows when the size does.
  mPixels.resize(mWidth * mHeight);
  for (uint32_t y = 0; y < mHeight; ++y) {
    for (uint32_t x = 0; x < mWidth; ++x) {
      mPixels[y * mWidth + x] = mTexels(index, frame, x, y);
    }
  }
  mContext->UpdateSubresource(
    texture.Get(), 0, nullptr, mPixels.data(), mWidth * sizeof(uint32_t), 0);
  // The fence value equals the frame number, and the frame count is stored last. A reader that
  // sees frame v can wait on the fence for value v and find the record already written.
  THROW_IF_FAILED(mContext->Signal(slot.mFence.Get(), frame));
  record.mCopyTime = Now();
  std::atomic_ref(published.mFrameCount).store(frame);
  slot.mFrame = frame;
}

// Only later frames are affected; each ring texture is replaced the next time its ring entry is
// published.
void TestHost::Resize(uint32_t width, uint32_t height) {
  mWidth = width;
  mHeight = height;
}

// For example, slot 1 at x 3, y 40 gives blue 24, green 320 & 0xff = 64 and red 0x70, which makes
// 0xFF704018.
uint32_t TestHost::Texel(size_t slot, uint32_t x, uint32_t y) {
  const uint32_t blue = (x * 8) & 0xff;
  const uint32_t green = (y * 8) & 0xff;
  const uint32_t red = (0x40 + 0x30 * static_cast<uint32_t>(slot)) & 0xff;
  return blue | (green << 8) | (red << 16) | 0xff000000u;
}
