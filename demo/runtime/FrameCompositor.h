#pragma once

// The demo runtime's compositor: draws the layers of an accepted frame, in
// their order, into one image per eye on the game's Direct3D 11 device, as
// a headset's compositor would before it shows them. Projection layers
// fill the eye's image; quad layers are drawn at their poses and sizes.
// Layers blend as their flags say: opaque without
// XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT, premultiplied alpha
// with it, unless XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT says
// otherwise. sRGB images are read as sRGB, and blending happens on linear
// values. The pipeline state it finds on the game's context is put back
// after it has drawn.

#include <d3d11.h>
#include <wrl/client.h>

#include <openxr/openxr.h>

#include <array>
#include <cstdint>
#include <functional>

#include <Pose.h>

#include "EyeProjection.h"

class FrameCompositor {
 public:
  static constexpr size_t EyeCount = 2;

  struct LayerImage {
    ID3D11ShaderResourceView* mView {nullptr};
    uint32_t mWidth {0};
    uint32_t mHeight {0};
  };
  // What the layers of a frame refer to, as the runtime resolves it.
  struct Resolver {
    // The image of a sub-image's swapchain that the compositor shows.
    std::function<LayerImage(const XrSwapchainSubImage&)> mImage;
    // A space's pose in LOCAL at the frame's display time.
    std::function<Pose(XrSpace)> mSpacePose;
  };

  FrameCompositor(ID3D11Device* device, uint32_t eyeWidth, uint32_t eyeHeight);

  uint32_t EyeWidth() const {
    return mEyeWidth;
  }
  uint32_t EyeHeight() const {
    return mEyeHeight;
  }

  void Compose(
    const XrFrameEndInfo& info,
    const std::array<EyeProjection, EyeCount>& eyes,
    const Resolver& resolver);

  // An eye's composed image: B8G8R8A8 texels that hold sRGB values.
  ID3D11Texture2D* EyeImage(size_t eye) const {
    return mEyeImages.at(eye).Get();
  }

 private:
  struct Draw {
    std::array<std::array<float, 4>, 4> mCorners;
    std::array<float, 4> mImageRect;
    uint32_t mAlphaMode;
    uint32_t mPadding[3];
  };

  void DrawProjection(const XrCompositionLayerProjection& layer, size_t eye, const Resolver& resolver);
  void DrawQuad(
    const XrCompositionLayerQuad& layer,
    const EyeProjection& projection,
    const Resolver& resolver);
  void DrawLayer(const LayerImage& image, const XrRect2Di& rect, Draw& draw);

  Microsoft::WRL::ComPtr<ID3D11Device> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> mContext;
  uint32_t mEyeWidth;
  uint32_t mEyeHeight;
  std::array<Microsoft::WRL::ComPtr<ID3D11Texture2D>, EyeCount> mEyeImages;
  std::array<Microsoft::WRL::ComPtr<ID3D11RenderTargetView>, EyeCount> mEyeTargets;
  Microsoft::WRL::ComPtr<ID3D11VertexShader> mVertexShader;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> mPixelShader;
  Microsoft::WRL::ComPtr<ID3D11Buffer> mConstants;
  Microsoft::WRL::ComPtr<ID3D11SamplerState> mSampler;
  Microsoft::WRL::ComPtr<ID3D11BlendState> mBlend;
  Microsoft::WRL::ComPtr<ID3D11RasterizerState> mRasterizer;
};
