#pragma once

#include <d3d11_4.h>
#include <wrl/client.h>

#include <string>

namespace cef_standin {

// The Direct3D 11 device that fills the shared textures of OnAcceleratedPaint,
// on the adapter that the "use-adapter-luid" switch names ("HIGH,LOW" in
// decimal; the default adapter without it). Where the platform lacks
// shared resources, the device goes through the Direct3D 11.4
// compatibility layer. Used on the UI thread.
class SharedTextureDevice {
 public:
  // Throws wil::ResultException when no device can be made.
  explicit SharedTextureDevice(const std::wstring& adapterLuidSwitch);

  ID3D11Device5* Device() const {
    return mDevice.Get();
  }
  ID3D11DeviceContext4* Context() const {
    return mContext.Get();
  }

 private:
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;
};

}// namespace cef_standin
