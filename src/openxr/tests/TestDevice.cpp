#include "TestDevice.h"

#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Microsoft::WRL::ComPtr;

TestDevice::TestDevice() {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  EXPECT_HRESULT_SUCCEEDED(D3D11CreateDevice(
    nullptr,
    D3D_DRIVER_TYPE_HARDWARE,
    nullptr,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT,
    nullptr,
    0,
    D3D11_SDK_VERSION,
    &device,
    nullptr,
    &context));
  if (device) {
    EXPECT_HRESULT_SUCCEEDED(device.As(&mDevice));
    EXPECT_HRESULT_SUCCEEDED(context.As(&mContext));
  }
}

ComPtr<ID3DBlob> CompileShader(
  std::string_view source,
  const char* entryPoint,
  const char* target) {
  ComPtr<ID3DBlob> code;
  ComPtr<ID3DBlob> errors;
  const HRESULT hr = D3DCompile(
    source.data(),
    source.size(),
    nullptr,
    nullptr,
    nullptr,
    entryPoint,
    target,
    0,
    0,
    &code,
    &errors);
  EXPECT_HRESULT_SUCCEEDED(hr)
    << (errors ? std::string(
          static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
               : std::string {});
  return code;
}

ComPtr<ID3D11Texture2D> CreateTestTexture(ID3D11Device* device, UINT width, UINT height) {
  const D3D11_TEXTURE2D_DESC desc {
    .Width = width,
    .Height = height,
    .MipLevels = 1,
    .ArraySize = 1,
    .Format = DXGI_FORMAT_B8G8R8A8_UNORM,
    .SampleDesc = {1, 0},
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
  };
  ComPtr<ID3D11Texture2D> texture;
  EXPECT_HRESULT_SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &texture));
  return texture;
}

std::vector<TestPixel> ReadBack(ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc {};
  texture->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ComPtr<ID3D11Device> device;
  context->GetDevice(&device);
  ComPtr<ID3D11Texture2D> staging;
  EXPECT_HRESULT_SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging));
  context->CopyResource(staging.Get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped {};
  EXPECT_HRESULT_SUCCEEDED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  std::vector<TestPixel> pixels(desc.Width * desc.Height);
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(
      &pixels[y * desc.Width],
      static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
      desc.Width * sizeof(TestPixel));
  }
  context->Unmap(staging.Get(), 0);
  return pixels;
}
