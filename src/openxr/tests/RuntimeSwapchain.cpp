/*
 * Keeps a fixed ring of three Direct3D 11 textures for one swapchain and checks the order of
 * acquire, wait and release calls. Acquire hands out indices round-robin and queues them in
 * mAcquired. Wait marks the oldest queued index as waited. Release retires that index, records it
 * as the last released image and counts it. Calls out of this order return
 * XR_ERROR_CALL_ORDER_INVALID.
 */
#include "RuntimeSwapchain.h"

#include <wil/result.h>

#include <utility>

namespace {

constexpr uint32_t SwapchainLength = 3;

// Runtimes create sRGB swapchains as typeless textures, so that the
// application may write them through views of either format.
DXGI_FORMAT TextureFormat(int64_t format) {
  // Values that are not listed pass through unchanged as a DXGI_FORMAT.
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      return DXGI_FORMAT_B8G8R8A8_TYPELESS;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      return DXGI_FORMAT_R8G8B8A8_TYPELESS;
    default:
      return static_cast<DXGI_FORMAT>(format);
  }
}

}// namespace

RuntimeSwapchain::RuntimeSwapchain(ID3D11Device* device, const XrSwapchainCreateInfo& info)
  : mCreateInfo(info) {
  const D3D11_TEXTURE2D_DESC desc {
    .Width = info.width,
    .Height = info.height,
    .MipLevels = 1,
    .ArraySize = 1,
    .Format = TextureFormat(info.format),
    .SampleDesc = {1, 0},
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
  };
  // Each image is made by emplacing an empty ComPtr and letting CreateTexture2D fill it; a failure
  // throws out of the constructor.
  for (uint32_t i = 0; i < SwapchainLength; ++i) {
    THROW_IF_FAILED(device->CreateTexture2D(&desc, nullptr, &mImages.emplace_back()));
  }
}

XrResult RuntimeSwapchain::EnumerateImages(
  uint32_t capacity,
  uint32_t* count,
  XrSwapchainImageBaseHeader* images) const {
  *count = static_cast<uint32_t>(mImages.size());
  // A capacity of 0 is the size query, so only the count is written.
  if (capacity == 0) {
    return XR_SUCCESS;
  }
  if (capacity < mImages.size()) {
    return XR_ERROR_SIZE_INSUFFICIENT;
  }
  const auto d3dImages = reinterpret_cast<XrSwapchainImageD3D11KHR*>(images);
  for (size_t i = 0; i < mImages.size(); ++i) {
    d3dImages[i].texture = mImages[i].Get();
  }
  return XR_SUCCESS;
}

XrResult RuntimeSwapchain::Acquire(uint32_t* index) {
  // Once all three images are acquired and none is released, another Acquire fails instead of
  // handing out an image that is still in use.
  if (mAcquired.size() == mImages.size()) {
    return XR_ERROR_CALL_ORDER_INVALID;
  }
  *index = mNextImage;
  // Indices cycle 0, 1, 2, 0: with three images and mNextImage at 2, the next one is (2 + 1) % 3 =
  // 0.
  mNextImage = (mNextImage + 1) % mImages.size();
  mAcquired.push_back(*index);
  return XR_SUCCESS;
}

XrResult RuntimeSwapchain::Wait(const XrSwapchainImageWaitInfo& info) {
  if (mAcquired.empty() || mWaitedImage || info.type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) {
    return XR_ERROR_CALL_ORDER_INVALID;
  }
  // Wait always targets the oldest acquired image, so images are released in the order they were
  // acquired.
  mWaitedImage = mAcquired.front();
  return XR_SUCCESS;
}

XrResult RuntimeSwapchain::Release() {
  if (!mWaitedImage) {
    return XR_ERROR_CALL_ORDER_INVALID;
  }
  mLastReleasedImage = std::exchange(mWaitedImage, std::nullopt);
  mAcquired.pop_front();
  ++mReleaseCount;
  return XR_SUCCESS;
}
