#pragma once

// One swapchain as an OpenXR runtime keeps it: its images as textures on
// the session's Direct3D 11 device, and the order in which the application
// acquires, waits for and releases them. Shared by the runtimes of the test
// tree and of the demo.

#include <d3d11.h>
#include <wrl/client.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class RuntimeSwapchain {
 public:
  // Throws wil::ResultException when an image cannot be created.
  RuntimeSwapchain(ID3D11Device* device, const XrSwapchainCreateInfo& info);

  const XrSwapchainCreateInfo& CreateInfo() const {
    return mCreateInfo;
  }
  uint32_t ImageCount() const {
    return static_cast<uint32_t>(mImages.size());
  }
  ID3D11Texture2D* Image(uint32_t index) const {
    return mImages.at(index).Get();
  }

  // xrEnumerateSwapchainImages for XrSwapchainImageD3D11KHR.
  XrResult EnumerateImages(
    uint32_t capacity,
    uint32_t* count,
    XrSwapchainImageBaseHeader* images) const;
  XrResult Acquire(uint32_t* index);
  XrResult Wait(const XrSwapchainImageWaitInfo& info);
  XrResult Release();

  // The image the compositor shows: the one released last; none before the
  // first release.
  std::optional<uint32_t> LastReleasedImage() const {
    return mLastReleasedImage;
  }
  // How many images were released: an image drawn anew adds one.
  uint64_t ReleaseCount() const {
    return mReleaseCount;
  }

 private:
  XrSwapchainCreateInfo mCreateInfo;
  std::vector<Microsoft::WRL::ComPtr<ID3D11Texture2D>> mImages;
  // Acquired, not yet released images, oldest first.
  std::deque<uint32_t> mAcquired;
  uint32_t mNextImage {0};
  std::optional<uint32_t> mWaitedImage;
  std::optional<uint32_t> mLastReleasedImage;
  uint64_t mReleaseCount {0};
};
