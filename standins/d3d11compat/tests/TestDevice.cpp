/*
 * Sets up Direct3D objects for the compatibility layer's tests and reads results back.
 * CreateTestDevice makes a hardware device, hands it to D3D11CompatCreateDevice5, and then fetches
 * that device's immediate context at the newer interface. Textures and NT handles are made on
 * whatever device the caller passes. ReadPixels copies a texture into a CPU-readable staging copy
 * on the given context, and IsSolid compares every pixel against one colour. Failures are recorded
 * by gtest EXPECT checks, and the helpers then return null or empty results instead of stopping
 * the test.
 */
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

ComPtr<ID3D11Device> CreateUnderlyingDevice() {
  ComPtr<ID3D11Device> device;
  // Only this one level is offered (the count passed is 1), so hardware without 11_1 fails
  // creation instead of falling back. The failure is recorded and a null device is returned.
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
  const auto hr = D3D11CreateDevice(
    nullptr,
    D3D_DRIVER_TYPE_HARDWARE,
    nullptr,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT,
    &level,
    1,
    D3D11_SDK_VERSION,
    &device,
    nullptr,
    nullptr);
  EXPECT_EQ(hr, S_OK) << "D3D11CreateDevice";
  return device;
}

TestDevice CreateTestDevice() {
  TestDevice result;
  const auto device = CreateUnderlyingDevice();
  // Without an underlying device both members stay null, and the caller gets an empty TestDevice.
  if (!device) {
    return result;
  }
  EXPECT_EQ(D3D11CompatCreateDevice5(device.Get(), &result.mDevice), S_OK);
  if (result.mDevice) {
    ComPtr<ID3D11DeviceContext3> context;
    result.mDevice->GetImmediateContext3(&context);
    // The context is requested as ID3D11DeviceContext4 through QueryInterface. If that fails,
    // mContext stays null while mDevice is set.
    EXPECT_EQ(context.As(&result.mContext), S_OK);
  }
  return result;
}

ComPtr<ID3D11Texture2D> CreateTexture(
  ID3D11Device* device,
  UINT width,
  UINT height,
  UINT miscFlags,
  const uint32_t* initialPixels) {
  const D3D11_TEXTURE2D_DESC desc {
    .Width = width,
    .Height = height,
    .MipLevels = 1,
    .ArraySize = 1,
    .Format = DXGI_FORMAT_B8G8R8A8_UNORM,
    .SampleDesc = {1, 0},
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
    .MiscFlags = miscFlags,
  };
  // Row pitch is width * 4 because every pixel is 4-byte BGRA, so width 3 gives 12 bytes. The
  // slice pitch has no use for a 2D texture.
  const D3D11_SUBRESOURCE_DATA data {initialPixels, width * 4, 0};
  ComPtr<ID3D11Texture2D> texture;
  EXPECT_EQ(
    device->CreateTexture2D(&desc, initialPixels ? &data : nullptr, &texture),
    S_OK);
  return texture;
}

ComPtr<ID3D11Texture2D> CreateSolidTexture(
  ID3D11Device* device,
  UINT width,
  UINT height,
  uint32_t colour) {
  // Widened to size_t before multiplying, so large sizes don't wrap in UINT.
  const std::vector<uint32_t> pixels(size_t {width} * height, colour);
  return CreateTexture(device, width, height, 0, pixels.data());
}

HANDLE CreateSharedHandle(ID3D11Texture2D* texture, DWORD access) {
  ComPtr<IDXGIResource1> resource;
  EXPECT_EQ(texture->QueryInterface(IID_PPV_ARGS(&resource)), S_OK);
  HANDLE handle {};
  // A null handle comes back when either the interface query or the handle creation fails.
  if (resource) {
    EXPECT_EQ(
      resource->CreateSharedHandle(nullptr, access, nullptr, &handle), S_OK);
  }
  return handle;
}

HANDLE CreateSharedHandle(ID3D11Fence* fence, DWORD access) {
  HANDLE handle {};
  EXPECT_EQ(fence->CreateSharedHandle(nullptr, access, nullptr, &handle), S_OK);
  return handle;
}

std::vector<uint32_t> ReadPixels(
  ID3D11DeviceContext* context,
  ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc {};
  texture->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ComPtr<ID3D11Device> device;
  context->GetDevice(&device);
  ComPtr<ID3D11Texture2D> staging;
  EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
  if (!staging) {
    return {};
  }
  context->CopyResource(staging.Get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped {};
  EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // Rows are copied one at a time because the mapped RowPitch can exceed Width * 4. The result is
  // tightly packed, with each pixel at index row * Width + column.
  std::vector<uint32_t> pixels(size_t {desc.Width} * desc.Height);
  for (UINT row = 0; row < desc.Height; ++row) {
    std::copy_n(
      reinterpret_cast<const uint32_t*>(
        static_cast<const std::byte*>(mapped.pData) + row * mapped.RowPitch),
      desc.Width,
      pixels.begin() + row * desc.Width);
  }
  context->Unmap(staging.Get(), 0);
  return pixels;
}

bool IsSolid(
  ID3D11DeviceContext* context,
  ID3D11Texture2D* texture,
  uint32_t colour) {
  const auto pixels = ReadPixels(context, texture);
  // An empty read-back, as from a failed staging texture, counts as not solid.
  return !pixels.empty()
    && std::all_of(pixels.begin(), pixels.end(), [colour](uint32_t pixel) {
         return pixel == colour;
       });
}
