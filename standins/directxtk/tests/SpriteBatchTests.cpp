/*
 * Draws one 4x2 premultiplied texture at the top left of a cleared 8x4 target with tints of 1, 0.5
 * and 0. Every pixel is compared with a CPU model of premultiplied blending. Pixels outside the
 * sprite must keep the clear colour, and each channel may be off by 1 to allow for rounding.
 */
#include <SpriteBatch.h>
#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "D3D11TestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT TargetWidth = 8;
constexpr UINT TargetHeight = 4;
constexpr UINT SpriteWidth = 4;
constexpr UINT SpriteHeight = 2;

using Pixel = TestPixel;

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
    mDevice = CreateHardwareDevice();
    mDevice->GetImmediateContext(&mContext);
  }

  ComPtr<ID3D11Device> mDevice;
  ComPtr<ID3D11DeviceContext> mContext;
};

uint8_t ToUnorm(float value) {
  // Clamped first, so out-of-range sums map to 0 or 255.
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Premultiplied-alpha blending of the tinted texel over the cleared target.
Pixel Expected(const Pixel& texel, float opacity) {
  const float sourceAlpha = texel[3] / 255.0f * opacity;
  // The clear colour reordered to the pixel layout used in the comparison, with the first and
  // third channels swapped.
  const std::array<float, 4> destination {ClearColor[2], ClearColor[1], ClearColor[0], ClearColor[3]};
  Pixel result {};
  for (int i = 0; i < 4; ++i) {
    // Example at opacity 0.5 with texel {128, 128, 128, 128}: source alpha is about 0.251. Channel
    // 0 is 0.251 + 0.75 * 0.749 ≈ 0.813, which rounds to 207, and alpha sums to 1.0, giving 255.
    result[i] = ToUnorm(texel[i] / 255.0f * opacity + destination[i] * (1.0f - sourceAlpha));
  }
  return result;
}

TEST_P(SpriteBatchTest, DrawsTintedTextureAtPixelSizeWithPremultipliedBlending) {
  const float opacity = GetParam();
  const auto source = CreateTestTexture(
    mDevice.Get(),
    SpriteWidth,
    SpriteHeight,
    {.mBindFlags = D3D11_BIND_SHADER_RESOURCE, .mTexels = SpriteTexels.data()});
  ComPtr<ID3D11ShaderResourceView> view;
  ASSERT_HRESULT_SUCCEEDED(mDevice->CreateShaderResourceView(source.Get(), nullptr, &view));
  const auto target = CreateTestTexture(
    mDevice.Get(), TargetWidth, TargetHeight, {.mBindFlags = D3D11_BIND_RENDER_TARGET});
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

  const auto pixels = ReadBack<Pixel>(mContext.Get(), target.Get());
  // A zero texel at zero opacity leaves the destination unchanged, giving the clear colour as
  // 8-bit values.
  const Pixel cleared = Expected({0, 0, 0, 0}, 0);
  for (UINT y = 0; y < TargetHeight; ++y) {
    for (UINT x = 0; x < TargetWidth; ++x) {
      // The sprite keeps its pixel size from (0, 0), so it covers x 0..3 and y 0..1.
      const bool inSprite = x < SpriteWidth && y < SpriteHeight;
      const Pixel expected =
        inSprite ? Expected(SpriteTexels[y * SpriteWidth + x], opacity) : cleared;
      const Pixel& actual = pixels[y * TargetWidth + x];
      for (int c = 0; c < 4; ++c) {
        // A tolerance of 1 allows for the GPU rounding blended values differently from lround.
        EXPECT_NEAR(actual[c], expected[c], 1) << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
}

// At opacity 0 the sprite area must match the cleared colour.
INSTANTIATE_TEST_SUITE_P(Opacities, SpriteBatchTest, testing::Values(1.0f, 0.5f, 0.0f));

}// namespace
