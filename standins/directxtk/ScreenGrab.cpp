/*
 * Writes the top mip of a single-sampled 2D texture to a DDS file. SaveDDS first checks that the
 * format has a fixed bits-per-pixel size. It then gets a CPU-readable copy, using the texture
 * itself when it is already a readable staging texture. Next it builds the header, plus the DX10
 * extension for formats without a legacy description. Finally it maps the copy, packs its rows
 * without padding behind the headers in one buffer, and writes that buffer in a single call.
 * SaveDDSTextureToFile is the exported entry and turns an allocation failure into E_OUTOFMEMORY.
 */
#include "ScreenGrab.h"

#include <wil/resource.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace DirectX {

namespace {

constexpr uint32_t DdsMagic = 0x20534444;// "DDS "

constexpr uint32_t DdsFourCC = 0x4;
constexpr uint32_t DdsRgb = 0x40;
constexpr uint32_t DdsRgba = 0x41;

constexpr uint32_t DdsHeaderFlagsTexture = 0x1007;// caps, height, width, pixel format
constexpr uint32_t DdsHeaderFlagsPitch = 0x8;
constexpr uint32_t DdsHeaderFlagsMipMapCount = 0x20000;
constexpr uint32_t DdsSurfaceFlagsTexture = 0x1000;

// Packs four characters with the first in the low byte, so they appear in order in a little-endian
// file; MakeFourCC('D','X','1','0') gives 0x30315844. Each char goes through uint8_t first, so a
// negative char can't sign-extend into the upper bytes.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a))
    | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8)
    | (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16)
    | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

struct DdsPixelFormat {
  uint32_t mSize;
  uint32_t mFlags;
  uint32_t mFourCC;
  uint32_t mRgbBitCount;
  uint32_t mRBitMask;
  uint32_t mGBitMask;
  uint32_t mBBitMask;
  uint32_t mABitMask;
};
static_assert(sizeof(DdsPixelFormat) == 32);

struct DdsHeader {
  uint32_t mSize;
  uint32_t mFlags;
  uint32_t mHeight;
  uint32_t mWidth;
  uint32_t mPitchOrLinearSize;
  uint32_t mDepth;
  uint32_t mMipMapCount;
  uint32_t mReserved1[11];
  DdsPixelFormat mPixelFormat;
  uint32_t mCaps;
  uint32_t mCaps2;
  uint32_t mCaps3;
  uint32_t mCaps4;
  uint32_t mReserved2;
};
// These sizes fix the file layout: 4 bytes of magic plus the 124-byte header put the pixels at
// offset 128, or at 148 with the 20-byte extension.
static_assert(sizeof(DdsHeader) == 124);

struct DdsHeaderDxt10 {
  uint32_t mDxgiFormat;
  uint32_t mResourceDimension;
  uint32_t mMiscFlag;
  uint32_t mArraySize;
  uint32_t mMiscFlags2;
};
static_assert(sizeof(DdsHeaderDxt10) == 20);

// Bits per pixel of the uncompressed formats that are stored one pixel after
// another; 0 for every other format.
uint32_t BitsPerPixel(DXGI_FORMAT format) {
  // The range checks rely on DXGI_FORMAT's numeric order keeping formats of one size together.
  // Formats outside the ranges and the switch, such as block-compressed ones, get 0, which SaveDDS
  // refuses.
  const auto value = static_cast<uint32_t>(format);
  if (value >= DXGI_FORMAT_R32G32B32A32_TYPELESS && value <= DXGI_FORMAT_R32G32B32A32_SINT) {
    return 128;
  }
  if (value >= DXGI_FORMAT_R32G32B32_TYPELESS && value <= DXGI_FORMAT_R32G32B32_SINT) {
    return 96;
  }
  if (value >= DXGI_FORMAT_R16G16B16A16_TYPELESS && value <= DXGI_FORMAT_X32_TYPELESS_G8X24_UINT) {
    return 64;
  }
  if (value >= DXGI_FORMAT_R10G10B10A2_TYPELESS && value <= DXGI_FORMAT_X24_TYPELESS_G8_UINT) {
    return 32;
  }
  if (value >= DXGI_FORMAT_R8G8_TYPELESS && value <= DXGI_FORMAT_R16_SINT) {
    return 16;
  }
  if (value >= DXGI_FORMAT_R8_TYPELESS && value <= DXGI_FORMAT_A8_UNORM) {
    return 8;
  }
  switch (format) {
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
      return 32;
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM:
      return 16;
    default:
      return 0;
  }
}

// The pre-DX10 description of the formats that have one; others get the
// DX10 extension header.
bool LegacyPixelFormat(DXGI_FORMAT format, DdsPixelFormat& result) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      // Each mask picks one channel out of a little-endian 32-bit pixel. In R8G8B8A8 red is the
      // lowest byte (0x000000ff); in B8G8R8A8 it is the third (0x00ff0000).
      result = {sizeof(DdsPixelFormat), DdsRgba, 0, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000};
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      result = {sizeof(DdsPixelFormat), DdsRgba, 0, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
      return true;
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      // X formats carry no alpha, so they use the RGB flag and a zero alpha mask.
      result = {sizeof(DdsPixelFormat), DdsRgb, 0, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0};
      return true;
    default:
      return false;
  }
}

HRESULT SaveDDS(
  ID3D11DeviceContext* context,
  ID3D11Resource* source,
  const wchar_t* fileName) {
  if (!context || !source || !fileName) {
    return E_INVALIDARG;
  }
  ComPtr<ID3D11Texture2D> texture;
  if (FAILED(source->QueryInterface(IID_PPV_ARGS(&texture)))) {
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }
  D3D11_TEXTURE2D_DESC desc {};
  texture->GetDesc(&desc);
  const uint32_t bitsPerPixel = BitsPerPixel(desc.Format);
  // Unsized formats and multisampled textures are refused before any file is opened, so no file is
  // left behind.
  if (bitsPerPixel == 0 || desc.SampleDesc.Count > 1) {
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }

  ComPtr<ID3D11Texture2D> staging;
  // A staging texture that already allows CPU reads is mapped directly, with no copy.
  if (desc.Usage == D3D11_USAGE_STAGING && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) {
    staging = texture;
  } else {
    // The copy keeps size, format and mip count but drops bind and misc flags, which staging usage
    // doesn't allow.
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    stagingDesc.MiscFlags = 0;
    ComPtr<ID3D11Device> device;
    context->GetDevice(&device);
    if (const auto hr = device->CreateTexture2D(&stagingDesc, nullptr, &staging); FAILED(hr)) {
      return hr;
    }
    context->CopyResource(staging.Get(), texture.Get());
  }

  // Rounded up to whole bytes: a 3-pixel row at 32 bits is (96 + 7) / 8 = 12 bytes.
  const uint32_t rowBytes = (desc.Width * bitsPerPixel + 7) / 8;
  DdsHeader header {
    .mSize = sizeof(DdsHeader),
    .mFlags = DdsHeaderFlagsTexture | DdsHeaderFlagsPitch | DdsHeaderFlagsMipMapCount,
    .mHeight = desc.Height,
    .mWidth = desc.Width,
    .mPitchOrLinearSize = rowBytes,
    .mMipMapCount = 1,
    .mCaps = DdsSurfaceFlagsTexture,
  };
  const bool legacy = LegacyPixelFormat(desc.Format, header.mPixelFormat);
  // Formats without a legacy description get a FourCC pixel format that names the DX10 extension;
  // the rest of the pixel format stays zero.
  if (!legacy) {
    header.mPixelFormat = {sizeof(DdsPixelFormat), DdsFourCC, MakeFourCC('D', 'X', '1', '0')};
  }
  const DdsHeaderDxt10 extension {
    .mDxgiFormat = static_cast<uint32_t>(desc.Format),
    .mResourceDimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D,
    .mArraySize = 1,
  };

  const size_t headerBytes =
    sizeof(DdsMagic) + sizeof(header) + (legacy ? 0 : sizeof(extension));
  const size_t fileBytes = headerBytes + static_cast<size_t>(rowBytes) * desc.Height;
  // WriteFile takes a DWORD length, so anything larger is refused before the buffer is allocated.
  if (fileBytes > MAXDWORD) {
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  std::vector<uint8_t> file(fileBytes);
  auto out = file.data();
  std::memcpy(out, &DdsMagic, sizeof(DdsMagic));
  out += sizeof(DdsMagic);
  std::memcpy(out, &header, sizeof(header));
  out += sizeof(header);
  if (!legacy) {
    std::memcpy(out, &extension, sizeof(extension));
    out += sizeof(extension);
  }

  // Waits for the copy to the staging texture.
  D3D11_MAPPED_SUBRESOURCE mapped {};
  // If Map fails, nothing has been written to disk yet.
  if (const auto hr = context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr)) {
    return hr;
  }
  const auto rows = static_cast<const uint8_t*>(mapped.pData);
  for (uint32_t y = 0; y < desc.Height; ++y) {
    // Each row is read at its RowPitch offset in the mapping and written at a packed rowBytes
    // offset in the file, which drops any padding the driver adds.
    std::memcpy(out + static_cast<size_t>(rowBytes) * y, rows + static_cast<size_t>(mapped.RowPitch) * y, rowBytes);
  }
  context->Unmap(staging.Get(), 0);

  wil::unique_hfile handle {CreateFileW(
    fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!handle) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  DWORD written = 0;
  const BOOL ok =
    WriteFile(handle.get(), file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
  // A short write that still reports success becomes ERROR_WRITE_FAULT. In either case the handle
  // is closed before the partial file is deleted.
  if (!ok || written != file.size()) {
    const DWORD error = ok ? ERROR_WRITE_FAULT : GetLastError();
    handle.reset();
    DeleteFileW(fileName);
    return HRESULT_FROM_WIN32(error);
  }
  return S_OK;
}

}// namespace

HRESULT __cdecl SaveDDSTextureToFile(
  ID3D11DeviceContext* pContext,
  ID3D11Resource* pSource,
  const wchar_t* fileName) noexcept {
  try {
    return SaveDDS(pContext, pSource, fileName);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}// namespace DirectX
