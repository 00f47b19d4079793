#pragma once

// Keeps the parts of an immediate context's pipeline state that the
// compositor sets, and puts them back when it goes, so that the game's (or
// an API layer's) state is as it was. (A device-context state object of its
// own would do the same, but on Wine's device a swap back to a state with
// bindings waits for the drawing queued before it, about 10 ms per frame
// here, while getting and setting these parts does not.)

#include <d3d11.h>
#include <wrl/client.h>

#include <array>

class PipelineStateKeeper {
 public:
  explicit PipelineStateKeeper(ID3D11DeviceContext* context);
  PipelineStateKeeper(const PipelineStateKeeper&) = delete;
  PipelineStateKeeper& operator=(const PipelineStateKeeper&) = delete;
  ~PipelineStateKeeper();

 private:
  template <class T>
  using Com = Microsoft::WRL::ComPtr<T>;

  ID3D11DeviceContext* mContext;
  D3D11_PRIMITIVE_TOPOLOGY mTopology {};
  Com<ID3D11InputLayout> mInputLayout;
  Com<ID3D11VertexShader> mVertexShader;
  Com<ID3D11Buffer> mVertexConstants;
  Com<ID3D11HullShader> mHullShader;
  Com<ID3D11DomainShader> mDomainShader;
  Com<ID3D11GeometryShader> mGeometryShader;
  Com<ID3D11PixelShader> mPixelShader;
  Com<ID3D11Buffer> mPixelConstants;
  Com<ID3D11SamplerState> mSampler;
  Com<ID3D11ShaderResourceView> mResource;
  Com<ID3D11RasterizerState> mRasterizer;
  UINT mViewportCount {D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE};
  std::array<D3D11_VIEWPORT, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE> mViewports {};
  Com<ID3D11BlendState> mBlend;
  std::array<float, 4> mBlendFactor {};
  UINT mSampleMask {};
  std::array<Com<ID3D11RenderTargetView>, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> mTargets;
  Com<ID3D11DepthStencilView> mDepthStencilView;
};
