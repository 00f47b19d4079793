/*
 * Creates the Direct3D 11 device for shared textures. FindAdapter picks a DXGI adapter from the
 * LUID switch or falls back to the first adapter. The device is made at feature level 11.1 only,
 * and D3D11CompatCreateDevice5 turns it into the ID3D11Device5 whose immediate context is kept as
 * an ID3D11DeviceContext4.
 */
#include "SharedTextureDevice.h"

#include <D3D11Compat.h>
#include <dxgi1_6.h>

#include <wil/result.h>

#include "Log.h"

namespace cef_standin {

namespace {

Microsoft::WRL::ComPtr<IDXGIAdapter> FindAdapter(const std::wstring& luidSwitch) {
  Microsoft::WRL::ComPtr<IDXGIFactory4> factory;
  THROW_IF_FAILED(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)));
  Microsoft::WRL::ComPtr<IDXGIAdapter> adapter;
  const auto comma = luidSwitch.find(L',');
  if (comma != std::wstring::npos) {
    LUID luid {};
    // wcstoul stops at the comma, so "0,12345" gives HighPart 0 and LowPart 12345.
    luid.HighPart = static_cast<LONG>(std::wcstoul(luidSwitch.c_str(), nullptr, 10));
    luid.LowPart = std::wcstoul(luidSwitch.c_str() + comma + 1, nullptr, 10);
    if (SUCCEEDED(factory->EnumAdapterByLuid(luid, IID_PPV_ARGS(&adapter)))) {
      return adapter;
    }
    log::Warning(
      "No adapter with the LUID {},{} of use-adapter-luid: using the default adapter",
      luid.HighPart,
      luid.LowPart);
  }
  // Reached when the switch has no comma (an empty switch included) or no adapter has the LUID; a
  // failure here throws.
  THROW_IF_FAILED(factory->EnumAdapters(0, &adapter));
  return adapter;
}

}// namespace

SharedTextureDevice::SharedTextureDevice(const std::wstring& adapterLuidSwitch) {
  const auto adapter = FindAdapter(adapterLuidSwitch);
  Microsoft::WRL::ComPtr<ID3D11Device> device;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
  THROW_IF_FAILED(D3D11CreateDevice(
    adapter.Get(),
    D3D_DRIVER_TYPE_UNKNOWN,
    nullptr,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT,
    &level,
    1,
    D3D11_SDK_VERSION,
    &device,
    nullptr,
    nullptr));
  THROW_IF_FAILED(D3D11CompatCreateDevice5(device.Get(), &mDevice));
  Microsoft::WRL::ComPtr<ID3D11DeviceContext3> context;
  mDevice->GetImmediateContext3(&context);
  THROW_IF_FAILED(context.As(&mContext));
}

}// namespace cef_standin
