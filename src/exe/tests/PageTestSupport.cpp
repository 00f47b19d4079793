/*
 * Implements the page tests' helpers. TestBlock and MapTestBlockOf map the same sized paging-file
 * mapping, one creating it and one reaching it through a duplicated handle. ChromiumFrames fills
 * shared NT-handle textures with one texel and describes them in a CefAcceleratedPaintInfo.
 * FrameReader reads a slot under its page id: frame count, ring record, a texture cache keyed by
 * handle and generation, then a fence wait before readback. PageEnvironment marks this process as
 * the block's feeder and gives the slot an id.
 */
#include "PageTestSupport.h"

#include <dxgi1_2.h>
#include <wil/result.h>

#include <atomic>
#include <vector>

#include "HandleDuplication.h"

using Microsoft::WRL::ComPtr;

namespace {

// Both the creator and MapTestBlockOf map this many bytes, so a view in either process also covers
// Extra().
constexpr DWORD MappingSize = sizeof(IPC::SharedMemory) + TestBlock::ExtraSize;

}// namespace

TestBlock::TestBlock()
  : mMapping(CreateFileMappingW(
      INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MappingSize, nullptr)) {
  // If this throws, mMapping is already built and closes its handle; the destructor does not run.
  THROW_LAST_ERROR_IF_NULL(mMapping.get());
  mView = MapViewOfFile(mMapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, MappingSize);
  THROW_LAST_ERROR_IF_NULL(mView);
}

TestBlock::~TestBlock() {
  // Runs before mMapping's destructor, so the view is unmapped before the mapping handle closes.
  UnmapViewOfFile(mView);
}

// `mapping` receives the duplicated handle; null comes back when duplication fails or the view
// cannot be mapped.
void* MapTestBlockOf(HANDLE process, uint64_t mappingHandle, wil::unique_handle& mapping) {
  mapping = DuplicateHandleFrom(process, mappingHandle, FILE_MAP_ALL_ACCESS);
  if (!mapping) {
    return nullptr;
  }
  return MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, MappingSize);
}

ChromiumFrames::ChromiumFrames() : mDevice(CreateCompatDevice()) {
}

ChromiumFrames::Frame ChromiumFrames::Make(
  uint32_t width,
  uint32_t height,
  uint32_t texel,
  cef_color_type_t format) const {
  // Widening to size_t before multiplying keeps large sizes from wrapping: 65536 × 65536 would
  // wrap to 0 in 32 bits.
  const std::vector<uint32_t> texels(size_t {width} * height, texel);
  Frame frame;
  frame.mTexture = CreateTestTexture(
    mDevice.mDevice.Get(),
    width,
    height,
    {.mMiscFlags = D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX,
     .mTexels = texels.data()});
  ComPtr<IDXGIResource1> resource;
  THROW_IF_FAILED(frame.mTexture.As(&resource));
  // Only textures made with SHARED_NTHANDLE, as above, can give an NT shared handle.
  THROW_IF_FAILED(resource->CreateSharedHandle(
    nullptr,
    DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
    nullptr,
    frame.mHandle.put()));
  // The raw handle stays owned by frame.mHandle, so mInfo is only valid while the Frame lives.
  frame.mInfo.shared_texture_handle = frame.mHandle.get();
  frame.mInfo.format = format;
  // Coded size, visible rect, content rect and source size all cover the whole frame;
  // has_source_size marks source_size as set.
  frame.mInfo.extra.coded_size = {static_cast<int>(width), static_cast<int>(height)};
  frame.mInfo.extra.visible_rect = {0, 0, static_cast<int>(width), static_cast<int>(height)};
  frame.mInfo.extra.content_rect = frame.mInfo.extra.visible_rect;
  frame.mInfo.extra.source_size = frame.mInfo.extra.coded_size;
  frame.mInfo.extra.has_source_size = 1;
  return frame;
}

namespace {

wil::unique_handle DuplicateFrom(HANDLE process, uint64_t value) {
  auto handle = DuplicateHandleFrom(process, value, GENERIC_READ);
  THROW_LAST_ERROR_IF(!handle);
  return handle;
}

}// namespace

FrameReader::FrameReader(HANDLE host, IPC::Overlay& slot)
  : mHost(host), mSlot(slot), mDevice(CreateCompatDevice()) {
}

PublishedFrame FrameReader::ReadNewestFrame() {
  // A reload hands the slot to a new page, with a fence and textures of its
  // own: a wait on the old page's fence for the new page's frame would never
  // end.
  const auto pageId = std::atomic_ref(mSlot.mId).load();
  if (pageId != mPageId) {
    mPageId = pageId;
    mFence.Reset();
    mTextures.clear();
  }
  PublishedFrame frame;
  // The frame count chooses the ring record: were FrameCount 3, frame 7 would read record 1.
  frame.mFrame = std::atomic_ref(mSlot.mFrameCount).load();
  const auto& record = mSlot.mFrames[frame.mFrame % IPC::Overlay::FrameCount];
  frame.mGeneration = std::atomic_ref(record.mGeneration).load();
  frame.mWidth = record.mWidth;
  frame.mHeight = record.mHeight;
  const auto textureHandle = record.mTextureHandle;
  const auto fenceHandle = std::atomic_ref(mSlot.mFenceHandle).load();
  // What was read belongs to one page only if the slot still carries its id.
  if (frame.mFrame == 0 || std::atomic_ref(mSlot.mId).load() != pageId) {
    // A slot with no frame yet (count 0) or one that changed pages gives mFrame 0 and no texels.
    return {};
  }

  // A new cache entry starts at generation 0, so a nonzero generation opens it.
  auto& texture = mTextures[textureHandle];
  if (texture.mGeneration != frame.mGeneration) {
    texture = {frame.mGeneration, nullptr};
    const auto handle = DuplicateFrom(mHost, textureHandle);
    THROW_IF_FAILED(
      mDevice.mDevice->OpenSharedResource1(handle.get(), IID_PPV_ARGS(&texture.mTexture)));
    frame.mOpened = true;
  }
  // The fence is opened once per page; the reset above forces a reopen after a reload.
  if (!mFence) {
    const auto handle = DuplicateFrom(mHost, fenceHandle);
    THROW_IF_FAILED(mDevice.mDevice->OpenSharedFence(handle.get(), IID_PPV_ARGS(&mFence)));
  }
  // A GPU-side wait until the fence reaches the frame number, so the readback below sees that
  // frame's drawing.
  THROW_IF_FAILED(mDevice.mContext->Wait(mFence.Get(), frame.mFrame));
  frame.mTexels = ReadBack(mDevice.mContext.Get(), texture.mTexture.Get());
  return frame;
}

uint32_t FrameTexel(uint64_t frame) {
  // The top byte, alpha, is always 0xFF, so every colour is opaque; only the low 24 bits vary with
  // the frame.
  return 0xFF000000u | static_cast<uint32_t>((frame * 0x3A1F27u + 0x104080u) & 0xFFFFFFu);
}

PageEnvironment::PageEnvironment() : mMutex(std::make_shared<wil::unique_mutex>()) {
  mMutex->create();
  mBlock.Block().mFeederProcessId = GetCurrentProcessId();
  // 1000 plus the process id gives a nonzero id, distinct per test process.
  Slot().mId = 1000 + GetCurrentProcessId();
}
