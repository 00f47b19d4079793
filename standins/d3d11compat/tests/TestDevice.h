#pragma once

// Direct3D helpers for the tests of the compatibility layer: devices made
// the way the system makes them, shared textures and read-back.

#include <D3D11Compat.h>

#include <wrl/client.h>

#include <cstdint>
#include <vector>

using Microsoft::WRL::ComPtr;

// A hardware device at feature level 11_1 with BGRA support, as the host
// creates it.
ComPtr<ID3D11Device> CreateUnderlyingDevice();

struct TestDevice {
  ComPtr<ID3D11Device5> mDevice;
  ComPtr<ID3D11DeviceContext4> mContext;
};
// The layer's device on top of a new underlying device.
TestDevice CreateTestDevice();

constexpr UINT SharedNtHandle =
  D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
constexpr UINT SharedKeyedMutex =
  D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

// A BGRA texture that shaders read and render into.
ComPtr<ID3D11Texture2D> CreateTexture(
  ID3D11Device* device,
  UINT width,
  UINT height,
  UINT miscFlags = 0,
  const uint32_t* initialPixels = nullptr);

// A texture of one colour that frames are copied from.
ComPtr<ID3D11Texture2D> CreateSolidTexture(
  ID3D11Device* device,
  UINT width,
  UINT height,
  uint32_t colour);

HANDLE CreateSharedHandle(
  ID3D11Texture2D* texture,
  DWORD access = DXGI_SHARED_RESOURCE_READ);
HANDLE CreateSharedHandle(ID3D11Fence* fence, DWORD access = GENERIC_ALL);

// All pixels of a texture, through a staging copy on `context`.
std::vector<uint32_t> ReadPixels(
  ID3D11DeviceContext* context,
  ID3D11Texture2D* texture);

// Whether every pixel of a texture is `colour`.
bool IsSolid(
  ID3D11DeviceContext* context,
  ID3D11Texture2D* texture,
  uint32_t colour);
