/*
 * Draws queued textures as rectangles with a fixed shader pipeline. The Impl constructor creates
 * the shaders, a dynamic constant buffer and fixed blend, sampler, depth and rasterizer states
 * once. Begin opens a batch, and Draw only records the view, position and tint. End reads the
 * current viewport, binds the whole pipeline and issues one four-vertex strip per queued sprite.
 * Before each draw the constant buffer is rewritten with that sprite's clip-space rectangle and
 * tint. SpriteBatch forwards every call to Impl.
 */
#include "SpriteBatch.h"

#include <wil/result.h>
#include <wrl/client.h>

#include <cfloat>
#include <stdexcept>
#include <vector>

#include "SpriteEffectShaders.h"

using Microsoft::WRL::ComPtr;

namespace DirectX {

namespace {

// Layout of the shaders' constant buffer.
struct SpriteConstants {
  // The rectangle in clip space as left, top, right, bottom, filled in by DrawSprite.
  float mRect[4];
  float mColor[4];
};
static_assert(sizeof(SpriteConstants) == 32);

struct QueuedSprite {
  // Held as a raw pointer, so queueing takes no reference on the view.
  ID3D11ShaderResourceView* mTexture;
  XMFLOAT2 mPosition;
  float mColor[4];
};

}// namespace

struct SpriteBatch::Impl {
  explicit Impl(ID3D11DeviceContext* deviceContext);

  void Begin();
  void Draw(ID3D11ShaderResourceView* texture, const XMFLOAT2& position, FXMVECTOR color);
  void End();

 private:
  void BindPipeline();
  void DrawSprite(const QueuedSprite& sprite, const D3D11_VIEWPORT& viewport);

  ComPtr<ID3D11DeviceContext> mContext;
  ComPtr<ID3D11VertexShader> mVertexShader;
  ComPtr<ID3D11PixelShader> mPixelShader;
  ComPtr<ID3D11Buffer> mConstants;
  ComPtr<ID3D11BlendState> mBlendState;
  ComPtr<ID3D11SamplerState> mSamplerState;
  ComPtr<ID3D11DepthStencilState> mDepthStencilState;
  ComPtr<ID3D11RasterizerState> mRasterizerState;
  // Reused from batch to batch, so a warm batch allocates nothing.
  std::vector<QueuedSprite> mQueue;
  // Begin sets this and End clears it. Draw and End throw unless it is set, and Begin throws if it
  // already is.
  bool mInBeginEndPair {false};
};

SpriteBatch::Impl::Impl(ID3D11DeviceContext* deviceContext)
  : mContext(deviceContext) {
  ComPtr<ID3D11Device> device;
  mContext->GetDevice(&device);

  THROW_IF_FAILED(device->CreateVertexShader(
    kSpriteVertexShader, sizeof(kSpriteVertexShader), nullptr, &mVertexShader));
  THROW_IF_FAILED(device->CreatePixelShader(
    kSpritePixelShader, sizeof(kSpritePixelShader), nullptr, &mPixelShader));

  // Dynamic with CPU write access, so DrawSprite can replace its 32 bytes with WRITE_DISCARD for
  // each sprite.
  const D3D11_BUFFER_DESC constantsDesc {
    .ByteWidth = sizeof(SpriteConstants),
    .Usage = D3D11_USAGE_DYNAMIC,
    .BindFlags = D3D11_BIND_CONSTANT_BUFFER,
    .CPUAccessFlags = D3D11_CPU_ACCESS_WRITE,
  };
  THROW_IF_FAILED(device->CreateBuffer(&constantsDesc, nullptr, &mConstants));

  // Premultiplied alpha: the tint scales all four channels, and the
  // destination keeps what the source's alpha leaves uncovered.
  D3D11_BLEND_DESC blendDesc {};
  auto& target = blendDesc.RenderTarget[0];
  target.BlendEnable = TRUE;
  target.SrcBlend = D3D11_BLEND_ONE;
  // With a 0.5 tint and an opaque texel, the source adds half the texel and the destination keeps
  // half of itself.
  target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D11_BLEND_ONE;
  target.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  THROW_IF_FAILED(device->CreateBlendState(&blendDesc, &mBlendState));

  // A MaxLOD of FLT_MAX leaves every mip level reachable. Clamp addressing stops edge samples from
  // pulling in the opposite edge.
  const D3D11_SAMPLER_DESC samplerDesc {
    .Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR,
    .AddressU = D3D11_TEXTURE_ADDRESS_CLAMP,
    .AddressV = D3D11_TEXTURE_ADDRESS_CLAMP,
    .AddressW = D3D11_TEXTURE_ADDRESS_CLAMP,
    .MaxAnisotropy = 1,
    .ComparisonFunc = D3D11_COMPARISON_NEVER,
    .MaxLOD = FLT_MAX,
  };
  THROW_IF_FAILED(device->CreateSamplerState(&samplerDesc, &mSamplerState));

  // Depth test and writes are off, so sprites draw over whatever depth buffer is bound.
  const D3D11_DEPTH_STENCIL_DESC depthDesc {
    .DepthEnable = FALSE,
    .DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO,
    .DepthFunc = D3D11_COMPARISON_LESS_EQUAL,
    .StencilEnable = FALSE,
  };
  THROW_IF_FAILED(device->CreateDepthStencilState(&depthDesc, &mDepthStencilState));

  // With no culling, the strip is drawn whichever way its winding comes out.
  const D3D11_RASTERIZER_DESC rasterizerDesc {
    .FillMode = D3D11_FILL_SOLID,
    .CullMode = D3D11_CULL_NONE,
    .DepthClipEnable = TRUE,
  };
  THROW_IF_FAILED(device->CreateRasterizerState(&rasterizerDesc, &mRasterizerState));
}

void SpriteBatch::Impl::Begin() {
  if (mInBeginEndPair) {
    throw std::logic_error("Cannot nest Begin calls on a single SpriteBatch");
  }
  mInBeginEndPair = true;
}

void SpriteBatch::Impl::Draw(
  ID3D11ShaderResourceView* texture,
  const XMFLOAT2& position,
  FXMVECTOR color) {
  if (!mInBeginEndPair) {
    throw std::logic_error("Begin must be called before Draw");
  }
  if (!texture) {
    throw std::invalid_argument("Texture cannot be null");
  }
  QueuedSprite sprite {texture, position, {}};
  _mm_storeu_ps(sprite.mColor, color);
  mQueue.push_back(sprite);
}

void SpriteBatch::Impl::End() {
  if (!mInBeginEndPair) {
    throw std::logic_error("Begin must be called before End");
  }
  // Cleared before any later throw, so after a failed End the batch can Begin again.
  mInBeginEndPair = false;
  // An empty batch returns without changing any pipeline state.
  if (mQueue.empty()) {
    return;
  }

  UINT viewportCount = 1;
  D3D11_VIEWPORT viewport {};
  // Only viewport 0 is read, and only at End. Positions are therefore relative to the viewport
  // current when the batch is drawn, not when Draw was called.
  mContext->RSGetViewports(&viewportCount, &viewport);
  if (viewportCount == 0 || viewport.Width <= 0 || viewport.Height <= 0) {
    // The queue is dropped before throwing, so these sprites aren't drawn by the next batch.
    mQueue.clear();
    throw std::runtime_error("No viewport is set");
  }

  BindPipeline();
  for (const auto& sprite: mQueue) {
    DrawSprite(sprite, viewport);
  }
  mQueue.clear();
}

void SpriteBatch::Impl::BindPipeline() {
  // No input layout or vertex buffer is bound; the only per-sprite data the shaders get is the
  // constant buffer and the texture.
  mContext->IASetInputLayout(nullptr);
  mContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  mContext->VSSetShader(mVertexShader.Get(), nullptr, 0);
  // Tessellation and geometry stages are cleared, so shaders the caller left bound can't alter the
  // strip.
  mContext->HSSetShader(nullptr, nullptr, 0);
  mContext->DSSetShader(nullptr, nullptr, 0);
  mContext->GSSetShader(nullptr, nullptr, 0);
  mContext->PSSetShader(mPixelShader.Get(), nullptr, 0);
  mContext->VSSetConstantBuffers(0, 1, mConstants.GetAddressOf());
  mContext->PSSetConstantBuffers(0, 1, mConstants.GetAddressOf());
  mContext->PSSetSamplers(0, 1, mSamplerState.GetAddressOf());
  mContext->OMSetBlendState(mBlendState.Get(), nullptr, 0xFFFFFFFF);
  mContext->OMSetDepthStencilState(mDepthStencilState.Get(), 0);
  mContext->RSSetState(mRasterizerState.Get());
}

void SpriteBatch::Impl::DrawSprite(
  const QueuedSprite& sprite,
  const D3D11_VIEWPORT& viewport) {
  ComPtr<ID3D11Resource> resource;
  sprite.mTexture->GetResource(&resource);
  ComPtr<ID3D11Texture2D> texture;
  // Only 2D textures are accepted. Any other resource behind a view throws here, after the earlier
  // sprites in the queue have already been drawn.
  THROW_IF_FAILED(resource.As(&texture));
  D3D11_TEXTURE2D_DESC desc {};
  texture->GetDesc(&desc);

  // Pixels from the viewport's top left to clip space, y pointing down.
  const float left = sprite.mPosition.x;
  const float top = sprite.mPosition.y;
  const float right = left + static_cast<float>(desc.Width);
  const float bottom = top + static_cast<float>(desc.Height);
  // Example: on an 8x4 viewport, a 4x2 sprite at (0, 0) gives xScale 0.25 and yScale 0.5. Its
  // rectangle is then left -1, top 1, right 0, bottom 0, the viewport's top-left quarter.
  const float xScale = 2.0f / viewport.Width;
  const float yScale = 2.0f / viewport.Height;

  D3D11_MAPPED_SUBRESOURCE mapped {};
  // WRITE_DISCARD hands back fresh memory each time, so rewriting the buffer per sprite doesn't
  // overwrite data an earlier draw still uses.
  THROW_IF_FAILED(mContext->Map(mConstants.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
  *static_cast<SpriteConstants*>(mapped.pData) = {
    {left * xScale - 1.0f, 1.0f - top * yScale, right * xScale - 1.0f, 1.0f - bottom * yScale},
    {sprite.mColor[0], sprite.mColor[1], sprite.mColor[2], sprite.mColor[3]},
  };
  mContext->Unmap(mConstants.Get(), 0);

  ID3D11ShaderResourceView* const views[] {sprite.mTexture};
  mContext->PSSetShaderResources(0, 1, views);
  mContext->Draw(4, 0);
}

SpriteBatch::SpriteBatch(ID3D11DeviceContext* deviceContext)
  : pImpl(std::make_unique<Impl>(deviceContext)) {
}

SpriteBatch::SpriteBatch(SpriteBatch&&) noexcept = default;
SpriteBatch& SpriteBatch::operator=(SpriteBatch&&) noexcept = default;
// Defaulted here, where Impl is complete, because unique_ptr's deleter needs the full type.
SpriteBatch::~SpriteBatch() = default;

// The sort mode is ignored; sprites are drawn in Draw order.
void XM_CALLCONV SpriteBatch::Begin(SpriteSortMode) {
  pImpl->Begin();
}

void XM_CALLCONV SpriteBatch::Draw(
  ID3D11ShaderResourceView* texture,
  const XMFLOAT2& position,
  FXMVECTOR color) {
  pImpl->Draw(texture, position, color);
}

void SpriteBatch::End() {
  pImpl->End();
}

}// namespace DirectX
