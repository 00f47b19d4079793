#include "D3D11DeviceContextState.h"

#include <wil/result.h>

D3D11DeviceContextState::D3D11DeviceContextState(ID3D11Device1* device) {
  const D3D_FEATURE_LEVEL featureLevel = device->GetFeatureLevel();
  // The state must match the device's threading mode; no other creation flag
  // applies to a state object.
  const UINT flags = device->GetCreationFlags() & D3D11_CREATE_DEVICE_SINGLETHREADED
    ? D3D11_1_CREATE_DEVICE_CONTEXT_STATE_SINGLETHREADED
    : 0;
  THROW_IF_FAILED(device->CreateDeviceContextState(
    flags,
    &featureLevel,
    1,
    D3D11_SDK_VERSION,
    __uuidof(ID3D11Device),
    nullptr,
    &mState));
}
