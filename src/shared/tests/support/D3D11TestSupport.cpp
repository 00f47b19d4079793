/*
 * Builds the Direct3D 11 objects that tests need and reads texture contents back to the CPU.
 * CreateCompatDevice wraps a device made by CreateHardwareDevice, CreateTestTexture makes a
 * single-level texture on any device, and ReadBack copies a texture into a staging texture on the
 * context's own device and maps it. Every failed call throws through THROW_IF_FAILED.
 */
#include "D3D11TestSupport.h"

#include <wil/result.h>

#include <cstring>

using Microsoft::WRL::ComPtr;

ComPtr<ID3D11Device> CreateHardwareDevice(UINT flags, D3D_FEATURE_LEVEL level) {
  ComPtr<ID3D11Device> device;
  // Exactly one feature level is offered, so a driver without `level` fails the call instead of
  // falling back to a lower one.
  THROW_IF_FAILED(D3D11CreateDevice(
    nullptr,
    D3D_DRIVER_TYPE_HARDWARE,
    nullptr,
    flags,
    &level,
    1,
    D3D11_SDK_VERSION,
    &device,
    nullptr,
    nullptr));
  return device;
}

CompatDevice CreateCompatDevice() {
  CompatDevice result;
  THROW_IF_FAILED(D3D11CompatCreateDevice5(CreateHardwareDevice().Get(), &result.mDevice));
  ComPtr<ID3D11DeviceContext3> context;
  result.mDevice->GetImmediateContext3(&context);
  // Queries the 11.3 context for ID3D11DeviceContext4 and throws if it lacks that interface.
  THROW_IF_FAILED(context.As(&result.mContext));
  return result;
}

ComPtr<ID3D11Texture2D> CreateTestTexture(
  ID3D11Device* device,
  UINT width,
  UINT height,
  const TextureOptions& options) {
  const D3D11_TEXTURE2D_DESC desc {
    .Width = width,
    .Height = height,
    .MipLevels = 1,
    .ArraySize = 1,
    .Format = options.mFormat,
    .SampleDesc = {1, 0},
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = options.mBindFlags,
    .MiscFlags = options.mMiscFlags,
  };
  // The row pitch assumes 4-byte texels with no padding, so a 16-texel row is 64 bytes. The slice
  // pitch is unused for a 2D texture.
  const D3D11_SUBRESOURCE_DATA data {options.mTexels, width * 4, 0};
  ComPtr<ID3D11Texture2D> texture;
  THROW_IF_FAILED(
    device->CreateTexture2D(&desc, options.mTexels ? &data : nullptr, &texture));
  return texture;
}

template <class Texel>
std::vector<Texel> ReadBack(ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
  static_assert(sizeof(Texel) == 4);
  D3D11_TEXTURE2D_DESC desc {};
  texture->GetDesc(&desc);
  // Keeps the source's size and format, which CopyResource needs, but makes the copy CPU-readable.
  // A staging texture takes no bind flags, and clearing the misc flags carries none of the
  // source's options over.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ComPtr<ID3D11Device> device;
  context->GetDevice(&device);
  ComPtr<ID3D11Texture2D> staging;
  THROW_IF_FAILED(device->CreateTexture2D(&desc, nullptr, &staging));
  context->CopyResource(staging.Get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped {};
  THROW_IF_FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  std::vector<Texel> texels(size_t {desc.Width} * desc.Height);
  // Rows in the mapped memory are RowPitch bytes apart, which may exceed Width × 4. Only the first
  // Width texels of each row are copied, so a 100-texel row copies 400 bytes.
  for (UINT row = 0; row < desc.Height; ++row) {
    std::memcpy(
      &texels[size_t {row} * desc.Width],
      static_cast<const std::byte*>(mapped.pData) + size_t {row} * mapped.RowPitch,
      desc.Width * sizeof(Texel));
  }
  context->Unmap(staging.Get(), 0);
  return texels;
}

// Only these two texel types are instantiated here, so any other Texel fails to link.
template std::vector<uint32_t> ReadBack(ID3D11DeviceContext*, ID3D11Texture2D*);
template std::vector<TestPixel> ReadBack(ID3D11DeviceContext*, ID3D11Texture2D*);
