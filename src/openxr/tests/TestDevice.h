#pragma once

// Direct3D 11 helpers for the layer's tests: a device on the display's
// adapter, shaders compiled from source, texture read-back.

#include <d3d11_1.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

struct TestDevice {
  TestDevice();

  Microsoft::WRL::ComPtr<ID3D11Device1> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext1> mContext;
};

Microsoft::WRL::ComPtr<ID3DBlob> CompileShader(
  std::string_view source,
  const char* entryPoint,
  const char* target);

// A BGRA texture that can be drawn into and sampled.
Microsoft::WRL::ComPtr<ID3D11Texture2D> CreateTestTexture(
  ID3D11Device* device,
  UINT width,
  UINT height);

using TestPixel = std::array<uint8_t, 4>;// B, G, R, A
std::vector<TestPixel> ReadBack(ID3D11DeviceContext* context, ID3D11Texture2D* texture);
