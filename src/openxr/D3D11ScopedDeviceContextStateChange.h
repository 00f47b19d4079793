#pragma once

// Makes the layer's device-context state current on the game's immediate
// context for one scope, and puts the game's own state back at the end, so
// the game's pipeline is exactly as it left it.

#include <d3d11_1.h>
#include <wrl/client.h>

#include "D3D11DeviceContextState.h"

class D3D11ScopedDeviceContextStateChange {
 public:
  // Creates the layer's state on first use when `state` is empty.
  D3D11ScopedDeviceContextStateChange(
    ID3D11DeviceContext1* context,
    D3D11DeviceContextState* state);
  D3D11ScopedDeviceContextStateChange(const D3D11ScopedDeviceContextStateChange&) = delete;
  D3D11ScopedDeviceContextStateChange& operator=(const D3D11ScopedDeviceContextStateChange&) =
    delete;
  ~D3D11ScopedDeviceContextStateChange();

  void Restore();

 private:
  ID3D11DeviceContext1* mDeviceContext {nullptr};
  Microsoft::WRL::ComPtr<ID3DDeviceContextState> mPreviousState;
  bool mRestored {false};
};
