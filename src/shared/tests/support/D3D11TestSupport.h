#pragma once

// Direct3D 11 objects for tests and benchmarks: hardware devices, devices
// through the compatibility layer, textures, and read-back through staging
// copies. Failures throw wil::ResultException.

#include <D3D11Compat.h>

#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <vector>

// A hardware device on the default adapter; by default as the host creates
// its own: feature level 11_1 with BGRA support.
Microsoft::WRL::ComPtr<ID3D11Device> CreateHardwareDevice(
  UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT,
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1);

struct CompatDevice {
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;
};
// A Direct3D 11.4 device (fences, shared NT-handle textures) through the
// compatibility layer on a new hardware device, as the host and the games
// that the layer serves have theirs.
CompatDevice CreateCompatDevice();

struct TextureOptions {
  UINT mBindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  UINT mMiscFlags = 0;
  DXGI_FORMAT mFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  // Rows of 4-byte texels without padding, or none.
  const void* mTexels = nullptr;
};
// A 2D texture of one mip level, one array slice and no multisampling.
Microsoft::WRL::ComPtr<ID3D11Texture2D> CreateTestTexture(
  ID3D11Device* device,
  UINT width,
  UINT height,
  const TextureOptions& options = {});

using TestPixel = std::array<uint8_t, 4>;// B, G, R, A

// The texels of a texture of 4-byte texels, row after row without the
// GPU's row padding, through a staging copy on `context`. `Texel` is
// uint32_t or TestPixel.
template <class Texel = uint32_t>
std::vector<Texel> ReadBack(ID3D11DeviceContext* context, ID3D11Texture2D* texture);
