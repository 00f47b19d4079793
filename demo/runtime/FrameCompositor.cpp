/*
 * Composites an OpenXR frame's layers into two eye textures with one shader pair. Compose saves
 * the context's pipeline state and binds the compositor's shaders, sampler, blend and rasterizer
 * states. It then clears each eye and walks the layers in submission order, skipping any type
 * other than projection and quad. Each drawn layer fills one Draw constant block with four
 * clip-space corners and an alpha mode; DrawLayer adds the sub-image rectangle, uploads the block
 * and draws. The Resolver supplies each layer's image and space pose.
 */
#include "FrameCompositor.h"

#include <wil/result.h>

#include <bit>

#include "CompositorShaders.h"
#include "PipelineStateKeeper.h"
#include "D3D11TestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

enum AlphaMode : uint32_t { Opaque = 0, Premultiplied = 1, Unpremultiplied = 2 };

// Without the source-alpha bit the layer is opaque whatever else is set; with both alpha bits it
// is Unpremultiplied, and with the source-alpha bit alone it is Premultiplied.
AlphaMode AlphaModeOf(XrCompositionLayerFlags flags) {
  if (!(flags & XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT)) {
    return Opaque;
  }
  return flags & XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT ? Unpremultiplied
                                                                 : Premultiplied;
}

}// namespace

FrameCompositor::FrameCompositor(ID3D11Device* device, uint32_t eyeWidth, uint32_t eyeHeight)
  : mDevice(device), mEyeWidth(eyeWidth), mEyeHeight(eyeHeight) {
  mDevice->GetImmediateContext(&mContext);
  for (size_t eye = 0; eye < EyeCount; ++eye) {
    // Typeless so that the sRGB render-target view below can write it: blending then works on
    // linear values and stores sRGB-encoded bytes.
    mEyeImages[eye] = CreateTestTexture(
      device, eyeWidth, eyeHeight, {.mFormat = DXGI_FORMAT_B8G8R8A8_TYPELESS});
    const D3D11_RENDER_TARGET_VIEW_DESC target {
      .Format = DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
      .ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D,
    };
    THROW_IF_FAILED(
      device->CreateRenderTargetView(mEyeImages[eye].Get(), &target, &mEyeTargets[eye]));
  }
  THROW_IF_FAILED(device->CreateVertexShader(
    kLayerVertexShader, sizeof(kLayerVertexShader), nullptr, &mVertexShader));
  THROW_IF_FAILED(device->CreatePixelShader(
    kLayerPixelShader, sizeof(kLayerPixelShader), nullptr, &mPixelShader));
  // sizeof(Draw) is 96 bytes: four 16-byte corners, a 16-byte rectangle, the mode and 12 bytes of
  // padding. That is a multiple of 16, as constant buffers require.
  const D3D11_BUFFER_DESC constants {
    .ByteWidth = sizeof(Draw),
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = D3D11_BIND_CONSTANT_BUFFER,
  };
  THROW_IF_FAILED(device->CreateBuffer(&constants, nullptr, &mConstants));
  const D3D11_SAMPLER_DESC sampler {
    .Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR,
    .AddressU = D3D11_TEXTURE_ADDRESS_CLAMP,
    .AddressV = D3D11_TEXTURE_ADDRESS_CLAMP,
    .AddressW = D3D11_TEXTURE_ADDRESS_CLAMP,
    .ComparisonFunc = D3D11_COMPARISON_NEVER,
    .MaxLOD = D3D11_FLOAT32_MAX,
  };
  THROW_IF_FAILED(device->CreateSamplerState(&sampler, &mSampler));
  D3D11_BLEND_DESC blend {};
  // Source plus destination times (1 − source alpha), on colour and alpha alike, is the
  // premultiplied "over" operation; the layer's alpha mode reaches the shaders only through the
  // constant block.
  blend.RenderTarget[0] = {
    .BlendEnable = TRUE,
    .SrcBlend = D3D11_BLEND_ONE,
    .DestBlend = D3D11_BLEND_INV_SRC_ALPHA,
    .BlendOp = D3D11_BLEND_OP_ADD,
    .SrcBlendAlpha = D3D11_BLEND_ONE,
    .DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA,
    .BlendOpAlpha = D3D11_BLEND_OP_ADD,
    .RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL,
  };
  THROW_IF_FAILED(device->CreateBlendState(&blend, &mBlend));
  // Quads are seen from both sides.
  const D3D11_RASTERIZER_DESC rasterizer {
    .FillMode = D3D11_FILL_SOLID,
    .CullMode = D3D11_CULL_NONE,
    .DepthClipEnable = TRUE,
  };
  THROW_IF_FAILED(device->CreateRasterizerState(&rasterizer, &mRasterizer));
}

void FrameCompositor::Compose(
  const XrFrameEndInfo& info,
  const std::array<EyeProjection, EyeCount>& eyes,
  const Resolver& resolver) {
  // Declared first so that its destructor runs after every draw below and puts the game's bindings
  // back.
  const PipelineStateKeeper state {mContext.Get()};
  const D3D11_VIEWPORT viewport {
    0, 0, static_cast<float>(mEyeWidth), static_cast<float>(mEyeHeight), 0, 1};
  mContext->RSSetViewports(1, &viewport);
  mContext->RSSetState(mRasterizer.Get());
  mContext->OMSetBlendState(mBlend.Get(), nullptr, 0xffffffff);
  mContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // No input layout or vertex buffer is bound, so the vertex shader gets its corners from the
  // constant buffer bound to it.
  mContext->IASetInputLayout(nullptr);
  mContext->VSSetShader(mVertexShader.Get(), nullptr, 0);
  mContext->HSSetShader(nullptr, nullptr, 0);
  mContext->DSSetShader(nullptr, nullptr, 0);
  mContext->GSSetShader(nullptr, nullptr, 0);
  mContext->VSSetConstantBuffers(0, 1, mConstants.GetAddressOf());
  mContext->PSSetShader(mPixelShader.Get(), nullptr, 0);
  mContext->PSSetConstantBuffers(0, 1, mConstants.GetAddressOf());
  mContext->PSSetSamplers(0, 1, mSampler.GetAddressOf());

  // Per eye: clear to opaque black, then draw the layers in array order, so each later layer
  // blends over the earlier ones.
  for (size_t eye = 0; eye < EyeCount; ++eye) {
    constexpr float Black[4] {0, 0, 0, 1};
    mContext->ClearRenderTargetView(mEyeTargets[eye].Get(), Black);
    mContext->OMSetRenderTargets(1, mEyeTargets[eye].GetAddressOf(), nullptr);
    for (uint32_t i = 0; i < info.layerCount; ++i) {
      const auto layer = info.layers[i];
      if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
        DrawProjection(
          *reinterpret_cast<const XrCompositionLayerProjection*>(layer), eye, resolver);
      } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
        const auto& quad = *reinterpret_cast<const XrCompositionLayerQuad*>(layer);
        // BOTH is seen by either eye; otherwise LEFT matches eye 0 and RIGHT eye 1. For example, a
        // RIGHT quad at eye 1 gives false == false, so it is drawn.
        const auto seen = quad.eyeVisibility == XR_EYE_VISIBILITY_BOTH
          || (quad.eyeVisibility == XR_EYE_VISIBILITY_LEFT) == (eye == 0);
        if (seen) {
          DrawQuad(quad, eyes[eye], resolver);
        }
      }
    }
  }
  // Unbinds the last layer's image from slot 0 before the keeper's destructor restores what the
  // game had there.
  constexpr ID3D11ShaderResourceView* NoImage {nullptr};
  mContext->PSSetShaderResources(0, 1, &NoImage);
}

// The game renders each view with the pose and field of view that the
// runtime located for the frame's display time, so its image fills the eye.
void FrameCompositor::DrawProjection(
  const XrCompositionLayerProjection& layer,
  size_t eye,
  const Resolver& resolver) {
  // Indexes the layer's views by eye, so the layer must hold one view per eye. The strip's corners
  // (top-left, top-right, bottom-left, bottom-right) span all of clip space.
  const auto& view = layer.views[eye];
  Draw draw {
    .mCorners = {{{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, -1, 0, 1}}},
    .mAlphaMode = AlphaModeOf(layer.layerFlags),
  };
  DrawLayer(resolver.mImage(view.subImage), view.subImage.imageRect, draw);
}

void FrameCompositor::DrawQuad(
  const XrCompositionLayerQuad& layer,
  const EyeProjection& projection,
  const Resolver& resolver) {
  // The quad's pose in LOCAL is its space's pose composed with its pose in that space. Its corners
  // lie at plus or minus half its size, e.g. a 0.4 × 0.3 m quad gives x = 0.2 and y = 0.15.
  const auto pose
    = PoseMultiply(resolver.mSpacePose(layer.space), std::bit_cast<Pose>(layer.pose));
  const auto x = layer.size.width / 2;
  const auto y = layer.size.height / 2;
  Draw draw {
    .mCorners = {{
      projection.ToClip(TransformPoint(pose, {-x, y, 0})),
      projection.ToClip(TransformPoint(pose, {x, y, 0})),
      projection.ToClip(TransformPoint(pose, {-x, -y, 0})),
      projection.ToClip(TransformPoint(pose, {x, -y, 0})),
    }},
    .mAlphaMode = AlphaModeOf(layer.layerFlags),
  };
  DrawLayer(resolver.mImage(layer.subImage), layer.subImage.imageRect, draw);
}

void FrameCompositor::DrawLayer(const LayerImage& image, const XrRect2Di& rect, Draw& draw) {
  const auto width = static_cast<float>(image.mWidth);
  const auto height = static_cast<float>(image.mHeight);
  // The sub-image rectangle in texture coordinates: a 1000 × 500 image with offset (500, 0) and
  // extent 500 × 500 gives {0.5, 0, 1, 1}.
  draw.mImageRect = {
    static_cast<float>(rect.offset.x) / width,
    static_cast<float>(rect.offset.y) / height,
    static_cast<float>(rect.offset.x + rect.extent.width) / width,
    static_cast<float>(rect.offset.y + rect.extent.height) / height,
  };
  // Updated rather than mapped: Wine's device makes a map wait for the
  // drawing queued before it.
  mContext->UpdateSubresource(mConstants.Get(), 0, nullptr, &draw, 0, 0);
  mContext->PSSetShaderResources(0, 1, &image.mView);
  mContext->Draw(4, 0);
}
