/*
 * Creates a shader pair, a constant buffer and a rasterizer state with no culling once. For each
 * eye, Render fills the constant buffer with three corner rays, the eye's position, the floor
 * height and the width of one pixel, then draws three vertices with no input layout or vertex
 * buffer. Render binds every pipeline stage it uses before the draw, so it does not depend on
 * state left by earlier drawing.
 */
#include "SceneRenderer.h"

#include <wil/result.h>

#include <cmath>

#include "EyeProjection.h"
#include "SceneShaders.h"

SceneRenderer::SceneRenderer(ID3D11Device* device) {
  THROW_IF_FAILED(device->CreateVertexShader(
    kSceneVertexShader, sizeof(kSceneVertexShader), nullptr, &mVertexShader));
  THROW_IF_FAILED(device->CreatePixelShader(
    kScenePixelShader, sizeof(kScenePixelShader), nullptr, &mPixelShader));
  // Sized to Eye: three float4 rows of rays plus two float4 rows, 80 bytes, a multiple of 16 as
  // constant buffers require.
  const D3D11_BUFFER_DESC constants {
    .ByteWidth = sizeof(Eye),
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = D3D11_BIND_CONSTANT_BUFFER,
  };
  THROW_IF_FAILED(device->CreateBuffer(&constants, nullptr, &mConstants));
  const D3D11_RASTERIZER_DESC rasterizer {
    .FillMode = D3D11_FILL_SOLID,
    .CullMode = D3D11_CULL_NONE,
    .DepthClipEnable = TRUE,
  };
  THROW_IF_FAILED(device->CreateRasterizerState(&rasterizer, &mRasterizer));
}

void SceneRenderer::Render(
  ID3D11DeviceContext* context,
  ID3D11RenderTargetView* target,
  const XrRect2Di& rect,
  const XrView& view,
  float floorHeight) {
  const EyeProjection projection {view};
  Eye eye {};
  // Rays through the view at (0,0), (1,0) and (0,1) in the projection's unit coordinates; the
  // fourth float of each row stays 0 from the zeroed Eye.
  constexpr float Corners[3][2] {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    const auto ray = projection.RayDirection(Corners[i][0], Corners[i][1]);
    eye.mRays[i][0] = ray.x;
    eye.mRays[i][1] = ray.y;
    eye.mRays[i][2] = ray.z;
  }
  eye.mEye[0] = view.pose.position.x;
  eye.mEye[1] = view.pose.position.y;
  eye.mEye[2] = view.pose.position.z;
  eye.mEye[3] = floorHeight;
  const auto left = projection.RayDirection(0, 0.5f);
  const auto right = projection.RayDirection(1, 0.5f);
  const Vector3 across {right.x - left.x, right.y - left.y, right.z - left.z};
  // Size of one pixel along the rays: the span between the rays at the middle of the left and
  // right edges, divided by the image width; a span of 2 over 640 pixels gives 0.003125.
  eye.mPixel[0] = std::hypot(across.x, across.y, across.z) / static_cast<float>(rect.extent.width);
  context->UpdateSubresource(mConstants.Get(), 0, nullptr, &eye, 0, 0);

  const D3D11_VIEWPORT viewport {
    static_cast<float>(rect.offset.x),
    static_cast<float>(rect.offset.y),
    static_cast<float>(rect.extent.width),
    static_cast<float>(rect.extent.height),
    0,
    1,
  };
  context->RSSetViewports(1, &viewport);
  context->RSSetState(mRasterizer.Get());
  context->OMSetRenderTargets(1, &target, nullptr);
  // Null states select the defaults, and no depth-stencil view is bound, so the triangle is
  // written as drawn.
  context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
  context->OMSetDepthStencilState(nullptr, 0);
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(mVertexShader.Get(), nullptr, 0);
  context->VSSetConstantBuffers(0, 1, mConstants.GetAddressOf());
  context->PSSetShader(mPixelShader.Get(), nullptr, 0);
  context->PSSetConstantBuffers(0, 1, mConstants.GetAddressOf());
  context->Draw(3, 0);
}
