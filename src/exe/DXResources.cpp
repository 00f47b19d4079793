/*
 * Creates the device in a fixed order: enumerate adapters, create the device on the chosen one,
 * then query the newer interfaces that the members hold. The device and context kept are either
 * the runtime's own or the compatibility wrapper's, never a mix of the two.
 */
#include "DXResources.h"

#include <D3D11Compat.h>
#include <d3d10.h>

#include <wil/result.h>

#include <cwchar>

#include "HagsState.h"
#include "dprint.h"

using Microsoft::WRL::ComPtr;

uint64_t LuidAsNumber(const LUID& luid) {
  // The cast to uint32_t keeps a negative HighPart from sign-extending. For example, HighPart 1
  // and LowPart 0x2A give 0x10000002A.
  return (uint64_t {static_cast<uint32_t>(luid.HighPart)} << 32) | luid.LowPart;
}

std::wstring DescribeAdapter(UINT index, const DXGI_ADAPTER_DESC1& desc) {
  return fmt::format(
    L"  GPU {} (LUID {:#x}): {:04x}:{:04x}: '{}' ({}mb) {}",
    index,
    LuidAsNumber(desc.AdapterLuid),
    desc.VendorId,
    desc.DeviceId,
    std::wstring_view {desc.Description, wcsnlen(desc.Description, std::size(desc.Description))},
    desc.DedicatedVideoMemory >> 20,
    (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) ? L" (software)" : L"");
}

DXResources::DXResources() {
  THROW_IF_FAILED(CreateDXGIFactory2(0, IID_PPV_ARGS(&mFactory)));

  for (UINT index = 0;; ++index) {
    ComPtr<IDXGIAdapter4> adapter;
    // Any result other than S_OK ends the loop, including the end of the list. With no adapters,
    // mAdapter stays null.
    if (
      mFactory->EnumAdapterByGpuPreference(
        index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&adapter))
      != S_OK) {
      break;
    }
    // A failed call leaves the description zeroed.
    DXGI_ADAPTER_DESC1 desc {};
    adapter->GetDesc1(&desc);
    DPrintInfo(L"{}", DescribeAdapter(index, desc));
    // Index 0 is the first adapter under the high-performance preference.
    if (index == 0) {
      mAdapter = adapter;
      mAdapterLuid = desc.AdapterLuid;
    }
    DPrintInfo("{}", QueryHagsState(desc.AdapterLuid));
  }

  // No fallback level: the render path needs 11.1.
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  // D3D_DRIVER_TYPE_UNKNOWN is the type that Direct3D requires when an explicit adapter is passed.
  THROW_IF_FAILED(D3D11CreateDevice(
    mAdapter.Get(),
    D3D_DRIVER_TYPE_UNKNOWN,
    nullptr,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT,
    &level,
    1,
    D3D11_SDK_VERSION,
    &device,
    nullptr,
    &context));

  const HRESULT device5 = device.As(&mDevice);
  if (device5 == E_NOINTERFACE) {
    // A runtime that stops before Direct3D 11.3 (Wine): its device is
    // wrapped, and from here on the wrapper and its immediate context are
    // the device and the context.
    THROW_IF_FAILED(D3D11CompatCreateDevice5(device.Get(), &mDevice));
    // Rebinding device makes the later queries for the DXGI and multithread interfaces go to the
    // wrapper.
    device = mDevice;
    device->GetImmediateContext(context.ReleaseAndGetAddressOf());
  } else {
    THROW_IF_FAILED(device5);
  }
  THROW_IF_FAILED(context.As(&mContext));
  THROW_IF_FAILED(device.As(&mDXGIDevice));

  ComPtr<ID3D10Multithread> multithread;
  THROW_IF_FAILED(device.As(&multithread));
  // The runtime then serializes each single context call.
  multithread->SetMultithreadProtected(TRUE);

  mMutex = std::make_unique<std::recursive_mutex>();
}
