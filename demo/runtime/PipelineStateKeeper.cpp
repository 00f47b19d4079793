/*
 * On construction, records the context's shaders and slot-0 constant buffers, sampler and shader
 * resource. It also records the topology, input layout, rasterizer, viewports, blend state and
 * output-merger targets. Its destructor sets all of them back. The context pointer is not owned,
 * so the context must outlive the keeper.
 */
#include "PipelineStateKeeper.h"

PipelineStateKeeper::PipelineStateKeeper(ID3D11DeviceContext* context) : mContext(context) {
  context->IAGetPrimitiveTopology(&mTopology);
  // The getters return added references, which the ComPtr members take over and release.
  context->IAGetInputLayout(&mInputLayout);
  context->VSGetShader(&mVertexShader, nullptr, nullptr);
  context->VSGetConstantBuffers(0, 1, &mVertexConstants);
  context->HSGetShader(&mHullShader, nullptr, nullptr);
  context->DSGetShader(&mDomainShader, nullptr, nullptr);
  context->GSGetShader(&mGeometryShader, nullptr, nullptr);
  context->PSGetShader(&mPixelShader, nullptr, nullptr);
  context->PSGetConstantBuffers(0, 1, &mPixelConstants);
  context->PSGetSamplers(0, 1, &mSampler);
  context->PSGetShaderResources(0, 1, &mResource);
  context->RSGetState(&mRasterizer);
  // mViewportCount starts at the pipeline's maximum so that every bound viewport is copied; on
  // return it holds how many were bound, the count that is restored later.
  context->RSGetViewports(&mViewportCount, mViewports.data());
  context->OMGetBlendState(&mBlend, mBlendFactor.data(), &mSampleMask);
  std::array<ID3D11RenderTargetView*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets {};
  context->OMGetRenderTargets(static_cast<UINT>(targets.size()), targets.data(), &mDepthStencilView);
  for (size_t i = 0; i < targets.size(); ++i) {
    // Attach takes over the reference that OMGetRenderTargets added without adding another; empty
    // slots stay null.
    mTargets[i].Attach(targets[i]);
  }
}

PipelineStateKeeper::~PipelineStateKeeper() {
  mContext->IASetPrimitiveTopology(mTopology);
  mContext->IASetInputLayout(mInputLayout.Get());
  mContext->VSSetShader(mVertexShader.Get(), nullptr, 0);
  mContext->VSSetConstantBuffers(0, 1, mVertexConstants.GetAddressOf());
  mContext->HSSetShader(mHullShader.Get(), nullptr, 0);
  mContext->DSSetShader(mDomainShader.Get(), nullptr, 0);
  mContext->GSSetShader(mGeometryShader.Get(), nullptr, 0);
  mContext->PSSetShader(mPixelShader.Get(), nullptr, 0);
  mContext->PSSetConstantBuffers(0, 1, mPixelConstants.GetAddressOf());
  mContext->PSSetSamplers(0, 1, mSampler.GetAddressOf());
  mContext->PSSetShaderResources(0, 1, mResource.GetAddressOf());
  mContext->RSSetState(mRasterizer.Get());
  mContext->RSSetViewports(mViewportCount, mViewports.data());
  mContext->OMSetBlendState(mBlend.Get(), mBlendFactor.data(), mSampleMask);
  std::array<ID3D11RenderTargetView*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets {};
  for (size_t i = 0; i < targets.size(); ++i) {
    targets[i] = mTargets[i].Get();
  }
  // Null entries unbind their slots, so the game gets back exactly the targets and depth view it
  // had.
  mContext->OMSetRenderTargets(static_cast<UINT>(targets.size()), targets.data(), mDepthStencilView.Get());
}
