#pragma once

// Textures for the tests of the compatibility layer: shared the way the
// system shares them, filled with one colour, and checked for one colour.

#include <wrl/client.h>

#include <cstdint>

#include "D3D11TestSupport.h"

using Microsoft::WRL::ComPtr;

constexpr UINT SharedNtHandle =
  D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
constexpr UINT SharedKeyedMutex =
  D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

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

// Whether every pixel of a texture is `colour`.
bool IsSolid(
  ID3D11DeviceContext* context,
  ID3D11Texture2D* texture,
  uint32_t colour);
