#pragma once

// A Direct3D 11.1 device-context state object of the layer's own: all
// pipeline bindings that the layer makes while it is current stay in it, apart
// from the game's.

#include <d3d11_1.h>
#include <wrl/client.h>

class D3D11DeviceContextState {
 public:
  // Empty: holds no state object until one is moved in.
  D3D11DeviceContextState() = default;
  // Creates a state for the device's feature level and threading mode;
  // throws a Windows-result exception on failure.
  explicit D3D11DeviceContextState(ID3D11Device1* device);

  ID3DDeviceContextState* Get() const noexcept {
    return mState.Get();
  }

 private:
  Microsoft::WRL::ComPtr<ID3DDeviceContextState> mState;
};
