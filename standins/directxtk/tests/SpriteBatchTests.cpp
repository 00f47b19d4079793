#include <SpriteBatch.h>
#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT TargetWidth = 8;
constexpr UINT TargetHeight = 4;
constexpr UINT SpriteWidth = 4;
constexpr UINT SpriteHeight = 2;

using Pixel = std::array<uint8_t, 4>;// B, G, R, A

// Premultiplied texels: colour channels never exceed alpha.
constexpr std::array<Pixel, SpriteWidth * SpriteHeight> SpriteTexels {{
  {255, 0, 0, 255},
  {0, 255, 0, 255},
  {0, 0, 255, 255},
  {128, 128, 128, 128},
  {40, 80, 120, 200},
  {0, 0, 0, 0},
  {255, 255, 255, 255},
  {10, 20, 30, 64},
}};

constexpr std::array<float, 4> ClearColor {0.25f, 0.5f, 0.75f, 1.0f};// R, G, B, A

class SpriteBatchTest : public testing::TestWithParam<float> {
 protected:
  void SetUp() override {
    ASSERT_HRESULT_SUCCEEDED(D3D11CreateDevice(
      nullptr,
      D3D_DRIVER_TYPE_HARDWARE,
      nullptr,
      D3D11_CREATE_DEVICE_BGRA_SUPPORT,
      nullptr,
      0,
      D3D11_SDK_VERSION,
      &mDevice,
      nullptr,
      &mContext));
  }

  ComPtr<ID3D11Texture2D> CreateTexture(
    UINT width,
    UINT height,
    UINT bindFlags,
    const Pixel* texels) {
    const D3D11_TEXTURE2D_DESC desc {
      .Width = width,
      .Height = height,
      .MipLevels = 1,
      .ArraySize = 1,
      .Format = DXGI_FORMAT_B8G8R8A8_UNORM,
      .SampleDesc = {1, 0},
      .Usage = D3D11_USAGE_DEFAULT,
      .BindFlags = bindFlags,
    };
    const D3D11_SUBRESOURCE_DATA data {texels, width * 4, 0};
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_HRESULT_SUCCEEDED(
      mDevice->CreateTexture2D(&desc, texels ? &data : nullptr, &texture));
    return texture;
  }

  std::vector<Pixel> ReadBack(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc {};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    EXPECT_HRESULT_SUCCEEDED(mDevice->CreateTexture2D(&desc, nullptr, &staging));
    mContext->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped {};
    EXPECT_HRESULT_SUCCEEDED(mContext->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    std::vector<Pixel> pixels(desc.Width * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
      std::memcpy(
        &pixels[y * desc.Width],
        static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
        desc.Width * 4);
    }
    mContext->Unmap(staging.Get(), 0);
    return pixels;
  }

  ComPtr<ID3D11Device> mDevice;
  ComPtr<ID3D11DeviceContext> mContext;
};

uint8_t ToUnorm(float value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Premultiplied-alpha blending of the tinted texel over the cleared target.
Pixel Expected(const Pixel& texel, float opacity) {
  const float sourceAlpha = texel[3] / 255.0f * opacity;
  const std::array<float, 4> destination {ClearColor[2], ClearColor[1], ClearColor[0], ClearColor[3]};
  Pixel result {};
  for (int i = 0; i < 4; ++i) {
    result[i] = ToUnorm(texel[i] / 255.0f * opacity + destination[i] * (1.0f - sourceAlpha));
  }
  return result;
}

TEST_P(SpriteBatchTest, DrawsTintedTextureAtPixelSizeWithPremultipliedBlending) {
  const float opacity = GetParam();
  const auto source =
    CreateTexture(SpriteWidth, SpriteHeight, D3D11_BIND_SHADER_RESOURCE, SpriteTexels.data());
  ComPtr<ID3D11ShaderResourceView> view;
  ASSERT_HRESULT_SUCCEEDED(mDevice->CreateShaderResourceView(source.Get(), nullptr, &view));
  const auto target = CreateTexture(TargetWidth, TargetHeight, D3D11_BIND_RENDER_TARGET, nullptr);
  ComPtr<ID3D11RenderTargetView> targetView;
  ASSERT_HRESULT_SUCCEEDED(mDevice->CreateRenderTargetView(target.Get(), nullptr, &targetView));

  mContext->ClearRenderTargetView(targetView.Get(), ClearColor.data());
  mContext->OMSetRenderTargets(1, targetView.GetAddressOf(), nullptr);
  const D3D11_VIEWPORT viewport {0, 0, TargetWidth, TargetHeight, 0, 1};
  mContext->RSSetViewports(1, &viewport);

  DirectX::SpriteBatch batch {mContext.Get()};
  batch.Begin();
  batch.Draw(view.Get(), DirectX::XMFLOAT2 {0, 0}, DirectX::XMVECTORF32 {{{opacity, opacity, opacity, opacity}}});
  batch.End();

  const auto pixels = ReadBack(target.Get());
  const Pixel cleared = Expected({0, 0, 0, 0}, 0);
  for (UINT y = 0; y < TargetHeight; ++y) {
    for (UINT x = 0; x < TargetWidth; ++x) {
      const bool inSprite = x < SpriteWidth && y < SpriteHeight;
      const Pixel expected =
        inSprite ? Expected(SpriteTexels[y * SpriteWidth + x], opacity) : cleared;
      const Pixel& actual = pixels[y * TargetWidth + x];
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], 1) << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Opacities, SpriteBatchTest, testing::Values(1.0f, 0.5f, 0.0f));

}// namespace
