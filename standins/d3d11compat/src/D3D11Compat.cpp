/*
 * Gives callers an ID3D11Device5: the device's own when it has one, otherwise a Device wrapper
 * built over its ID3D11Device1.
 */
#include <D3D11Compat.h>

#include <wrl/client.h>

#include "Device.h"

HRESULT D3D11CompatCreateDevice5(ID3D11Device* device, ID3D11Device5** result) {
  if (!device || !result) {
    return E_INVALIDARG;
  }
  *result = nullptr;
  if (SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(result)))) {
    return S_OK;
  }
  // The wrapper is built on ID3D11Device1, so a device without it fails with that query's error.
  Microsoft::WRL::ComPtr<ID3D11Device1> device1;
  const auto hr = device->QueryInterface(IID_PPV_ARGS(&device1));
  if (FAILED(hr)) {
    return hr;
  }
  D3D11Compat::Device* wrapper {};
  const auto created = D3D11Compat::Device::Create(device1.Get(), &wrapper);
  if (SUCCEEDED(created)) {
    *result = wrapper;
  }
  return created;
}
