/*
 * Builds single-colour textures, makes NT handles for sharing textures and fences, and checks
 * read-back pixels against one colour, using the test-support texture creation and read-back.
 */
#include "TestTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

ComPtr<ID3D11Texture2D> CreateSolidTexture(
  ID3D11Device* device,
  UINT width,
  UINT height,
  uint32_t colour) {
  // Widened to size_t so width * height can't wrap.
  const std::vector<uint32_t> pixels(size_t {width} * height, colour);
  return CreateTestTexture(device, width, height, {.mTexels = pixels.data()});
}

HANDLE CreateSharedHandle(ID3D11Texture2D* texture, DWORD access) {
  ComPtr<IDXGIResource1> resource;
  EXPECT_EQ(texture->QueryInterface(IID_PPV_ARGS(&resource)), S_OK);
  HANDLE handle {};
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

bool IsSolid(
  ID3D11DeviceContext* context,
  ID3D11Texture2D* texture,
  uint32_t colour) {
  const auto pixels = ReadBack(context, texture);
  // A failed read-back yields no pixels and so never passes as solid.
  return !pixels.empty()
    && std::all_of(pixels.begin(), pixels.end(), [colour](uint32_t pixel) {
         return pixel == colour;
       });
}
