#pragma once

// Draws the demo game's world for one eye into a render target: sky, floor
// and a grid (Scene.hlsl), seen from the eye's pose with its field of view.

#include <d3d11.h>
#include <wrl/client.h>

#include <openxr/openxr.h>

class SceneRenderer {
 public:
  explicit SceneRenderer(ID3D11Device* device);

  // `view` is located in a space whose floor lies at `floorHeight`.
  void Render(
    ID3D11DeviceContext* context,
    ID3D11RenderTargetView* target,
    const XrRect2Di& rect,
    const XrView& view,
    float floorHeight);

 private:
  struct Eye {
    float mRays[3][4];
    float mEye[4];
    float mPixel[4];
  };

  Microsoft::WRL::ComPtr<ID3D11VertexShader> mVertexShader;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> mPixelShader;
  Microsoft::WRL::ComPtr<ID3D11Buffer> mConstants;
  Microsoft::WRL::ComPtr<ID3D11RasterizerState> mRasterizer;
};
