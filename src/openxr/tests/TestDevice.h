#pragma once

// Direct3D 11 helpers for the layer's tests: a game's device on the
// display's adapter, and shaders compiled from source. Textures and
// read-back come from D3D11TestSupport.h.

#include <d3d11_1.h>
#include <wrl/client.h>

#include <string_view>

#include "D3D11TestSupport.h"

struct TestDevice {
  TestDevice();

  Microsoft::WRL::ComPtr<ID3D11Device1> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext1> mContext;
};

Microsoft::WRL::ComPtr<ID3DBlob> CompileShader(
  std::string_view source,
  const char* entryPoint,
  const char* target);
