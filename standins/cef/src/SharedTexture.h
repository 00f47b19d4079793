#pragma once

#include <d3d11_4.h>
#include <wrl/client.h>

#include <cstdint>

#include <wil/resource.h>

#include "SharedTextureDevice.h"

namespace cef_standin {

// One browser's shared B8G8R8A8 texture with a keyed mutex, and its NT
// handle, into which each frame is uploaded for OnAcceleratedPaint. A frame
// of another size makes a new texture and handle. UI thread only.
class SharedTexture {
 public:
  explicit SharedTexture(SharedTextureDevice& device);

  // Uploads width x height BGRA pixels (key 0 of the keyed mutex is held
  // meanwhile) and returns the handle of the texture that holds them; null
  // when the key did not come back from the previous paint.
  HANDLE Upload(const uint8_t* pixels, int width, int height);

 private:
  void Recreate(int width, int height);

  SharedTextureDevice& mDevice;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> mTexture;
  Microsoft::WRL::ComPtr<IDXGIKeyedMutex> mKeyedMutex;
  wil::unique_handle mHandle;
  int mWidth {0};
  int mHeight {0};
};

}// namespace cef_standin
