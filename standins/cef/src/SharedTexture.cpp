/*
 * Copies CPU-side BGRA frames into a shared Direct3D 11 texture and hands out its NT handle.
 * Upload recreates the texture, the keyed mutex and the handle whenever the frame size changes. It
 * then takes key 0, writes the pixels and releases key 0 before returning the handle.
 */
#include "SharedTexture.h"

#include <dxgi1_2.h>

#include <wil/result.h>

namespace cef_standin {

SharedTexture::SharedTexture(SharedTextureDevice& device) : mDevice(device) {
}

void SharedTexture::Recreate(int width, int height) {
  mKeyedMutex.Reset();
  mTexture.Reset();
  mHandle.reset();
  D3D11_TEXTURE2D_DESC desc {};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
  THROW_IF_FAILED(mDevice.Device()->CreateTexture2D(&desc, nullptr, &mTexture));
  THROW_IF_FAILED(mTexture.As(&mKeyedMutex));
  Microsoft::WRL::ComPtr<IDXGIResource1> resource;
  THROW_IF_FAILED(mTexture.As(&resource));
  HANDLE handle = nullptr;
  THROW_IF_FAILED(resource->CreateSharedHandle(
    nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, nullptr, &handle));
  mHandle.reset(handle);
  mWidth = width;
  mHeight = height;
}

HANDLE SharedTexture::Upload(const uint8_t* pixels, int width, int height) {
  // E.g. frames of 800x600 and then 1024x768 make a second texture, and Recreate closes the old
  // handle.
  if (!mTexture || width != mWidth || height != mHeight) {
    Recreate(width, height);
  }
  // The application gives the key back within its paint callback.
  const HRESULT acquired = mKeyedMutex->AcquireSync(0, 5000);
  THROW_IF_FAILED(acquired);
  // WAIT_TIMEOUT counts as a success code to THROW_IF_FAILED, so a timed-out wait falls through to
  // this check and the frame is skipped.
  if (acquired == static_cast<HRESULT>(WAIT_TIMEOUT)) {
    return nullptr;
  }
  // Row pitch is the width times 4 bytes per B8G8R8A8 pixel, e.g. 7680 for a width of 1920.
  mDevice.Context()->UpdateSubresource(mTexture.Get(), 0, nullptr, pixels, static_cast<UINT>(width) * 4, 0);
  // Releasing the key publishes the pixels to the devices that open the
  // handle.
  THROW_IF_FAILED(mKeyedMutex->ReleaseSync(0));
  return mHandle.get();
}

}// namespace cef_standin
