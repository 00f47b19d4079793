#pragma once

// The host's one Direct3D 11 device, on the first adapter of the
// high-performance enumeration. Users read the members directly; whoever
// touches the immediate context holds mMutex for each sequence of context
// calls that belong together, and takes it before OpenVRClient's mutex.

#include <windows.h>

#include <d3d11_4.h>
#include <dxgi1_6.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct DXResources {
  // Logs one line per adapter and its HAGS state, then creates the device
  // at feature level 11_1 with multithread protection. Throws a
  // Windows-result error when any step fails.
  DXResources();
  DXResources(const DXResources&) = delete;
  DXResources& operator=(const DXResources&) = delete;

  Microsoft::WRL::ComPtr<IDXGIFactory6> mFactory;
  Microsoft::WRL::ComPtr<IDXGIAdapter4> mAdapter;
  LUID mAdapterLuid {};
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;
  Microsoft::WRL::ComPtr<IDXGIDevice2> mDXGIDevice;
  // Recursive, so that a holder may call code that takes it again.
  std::unique_ptr<std::recursive_mutex> mMutex;
};

// The LUID as one number: the high part in the upper 32 bits.
uint64_t LuidAsNumber(const LUID& luid);

// The log line of the adapter at this index of the enumeration, without the
// level prefix.
std::wstring DescribeAdapter(UINT index, const DXGI_ADAPTER_DESC1& desc);
