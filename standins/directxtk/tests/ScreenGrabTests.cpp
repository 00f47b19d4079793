/*
 * Tests SaveDDSTextureToFile against the bytes it writes. For each format case, a 3x2 texture with
 * distinct byte values is saved to a per-process temporary file and read back. The file is checked
 * field by field at fixed header offsets, then compared byte for byte with the source texels to
 * show the rows carry no padding. A second test checks that a block-compressed texture is refused
 * and leaves no file.
 */
#include <ScreenGrab.h>
#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "D3D11TestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT Width = 3;// odd, so GPU row padding would show
constexpr UINT Height = 2;

// mLegacy selects the expected header layout; mRgbaFlags and mMasks are checked only in legacy
// cases.
struct FormatCase {
  DXGI_FORMAT mFormat;
  bool mLegacy;
  uint32_t mRgbaFlags;
  std::array<uint32_t, 4> mMasks;// R, G, B, A
};

void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << "DXGI format " << c.mFormat << (c.mLegacy ? ", legacy header" : ", DX10 header");
}

class ScreenGrabTest : public testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    mDevice = CreateHardwareDevice();
    mDevice->GetImmediateContext(&mContext);
    wchar_t folder[MAX_PATH] {};
    GetTempPathW(MAX_PATH, folder);
    // The process id in the name keeps test processes that run at once from sharing a file.
    mPath = std::filesystem::path {folder}
      / (L"screengrab-" + std::to_wstring(GetCurrentProcessId()) + L".dds");
  }

  void TearDown() override {
    // Removal errors, such as the file never having been created, are ignored.
    std::error_code ignored;
    std::filesystem::remove(mPath, ignored);
  }

  ComPtr<ID3D11Device> mDevice;
  ComPtr<ID3D11DeviceContext> mContext;
  std::filesystem::path mPath;
};

template <class T>
T ReadAt(const std::vector<uint8_t>& file, size_t offset) {
  // memcpy reads a field at any offset without alignment concerns.
  T value {};
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

TEST_P(ScreenGrabTest, WritesHeaderAndUnpaddedRows) {
  const auto& format = GetParam();
  std::array<uint8_t, Width * Height * 4> texels {};
  for (size_t i = 0; i < texels.size(); ++i) {
    // i * 7 + 1 gives 24 different byte values (1 up to 162), so a misplaced row or byte changes
    // the comparison.
    texels[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  const auto texture = CreateTestTexture(
    mDevice.Get(), Width, Height, {.mFormat = format.mFormat, .mTexels = texels.data()});

  ASSERT_HRESULT_SUCCEEDED(
    DirectX::SaveDDSTextureToFile(mContext.Get(), texture.Get(), mPath.c_str()));

  std::ifstream stream {mPath, std::ios::binary};
  const std::vector<uint8_t> file {
    std::istreambuf_iterator<char> {stream}, std::istreambuf_iterator<char> {}};
  // The 4-byte magic plus the 124-byte header is 128 bytes; the DX10 extension adds 20, giving
  // 148.
  const size_t pixelOffset = format.mLegacy ? 128 : 148;
  ASSERT_EQ(file.size(), pixelOffset + texels.size());

  EXPECT_EQ(ReadAt<uint32_t>(file, 0), 0x20534444u);// "DDS "
  EXPECT_EQ(ReadAt<uint32_t>(file, 4), 124u);// header size
  // 0x2100F is the OR of the writer's 0x1007, 0x8 and 0x20000 flags.
  EXPECT_EQ(ReadAt<uint32_t>(file, 8), 0x2100Fu);// caps, height, width, pitch, pixel format, mip count
  EXPECT_EQ(ReadAt<uint32_t>(file, 12), Height);
  EXPECT_EQ(ReadAt<uint32_t>(file, 16), Width);
  EXPECT_EQ(ReadAt<uint32_t>(file, 20), Width * 4);// pitch
  EXPECT_EQ(ReadAt<uint32_t>(file, 28), 1u);// mip count
  EXPECT_EQ(ReadAt<uint32_t>(file, 76), 32u);// pixel format size
  EXPECT_EQ(ReadAt<uint32_t>(file, 108), 0x1000u);// caps: texture
  if (format.mLegacy) {
    EXPECT_EQ(ReadAt<uint32_t>(file, 80), format.mRgbaFlags);
    EXPECT_EQ(ReadAt<uint32_t>(file, 88), 32u);// bits per pixel
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(ReadAt<uint32_t>(file, 92 + 4 * i), format.mMasks[i]) << "mask " << i;
    }
  } else {
    EXPECT_EQ(ReadAt<uint32_t>(file, 80), 0x4u);// FourCC
    EXPECT_EQ(ReadAt<uint32_t>(file, 84), 0x30315844u);// "DX10"
    // Extension fields start at 128, right after the header; the misc flag at 136 is left
    // unchecked.
    EXPECT_EQ(ReadAt<uint32_t>(file, 128), static_cast<uint32_t>(format.mFormat));
    EXPECT_EQ(ReadAt<uint32_t>(file, 132), 3u);// 2D texture
    EXPECT_EQ(ReadAt<uint32_t>(file, 140), 1u);// array size
  }
  EXPECT_EQ(std::memcmp(file.data() + pixelOffset, texels.data(), texels.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(
  Formats,
  ScreenGrabTest,
  testing::Values(
    FormatCase {DXGI_FORMAT_B8G8R8A8_UNORM, true, 0x41, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}},
    FormatCase {DXGI_FORMAT_R8G8B8A8_UNORM, true, 0x41, {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000}},
    FormatCase {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, false},
    FormatCase {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, false}));

TEST_F(ScreenGrabTest, RefusesBlockCompressedTextures) {
  const auto texture = CreateTestTexture(
    mDevice.Get(),
    4,
    4,
    {.mBindFlags = D3D11_BIND_SHADER_RESOURCE, .mFormat = DXGI_FORMAT_BC1_UNORM});
  EXPECT_EQ(
    DirectX::SaveDDSTextureToFile(mContext.Get(), texture.Get(), mPath.c_str()),
    HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  // The refusal happens before the file is opened, so nothing should exist on disk.
  EXPECT_FALSE(std::filesystem::exists(mPath));
}

}// namespace
