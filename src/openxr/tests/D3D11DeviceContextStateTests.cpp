/*
 * Checks that a scoped swap to the layer's own device context state leaves the game's pipeline as
 * the game left it. BindGameState sets a pipeline whose values all differ from an empty one, and
 * Bindings::Read captures that pipeline from the context. The layer then works inside a
 * D3D11ScopedDeviceContextStateChange scope, and afterwards ExpectEqual compares a fresh read with
 * the first. Further tests cover a state that keeps the layer's bindings between scopes, a state
 * created on first use, an explicit Restore, and a second Restore. For the Restore cases a derived
 * fixture swaps in a third state, so that an extra swap back to the game's state would show.
 */
#include <SpriteBatch.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "D3D11DeviceContextState.h"
#include "D3D11ScopedDeviceContextStateChange.h"
#include "LogCapture.h"
#include "TestDevice.h"

using Microsoft::WRL::ComPtr;

namespace {

// The registers b2, t3 and s1 are the same slots that BindGameState binds and Read queries. The
// vertex shader's float4 POSITION input is what the single input layout element must match.
constexpr std::string_view GameShaders = R"(
cbuffer Constants : register(b2) { float4 gValue; };
Texture2D gTexture : register(t3);
SamplerState gSampler : register(s1);
float4 GameVertexShader(float4 position : POSITION) : SV_Position { return position + gValue; }
float4 GamePixelShader(float4 position : SV_Position) : SV_Target {
  return gTexture.Sample(gSampler, position.xy);
}
)";

// Everything that the game binds in these tests, as read back from the
// context.
struct Bindings {
  ComPtr<ID3D11VertexShader> mVertexShader;
  ComPtr<ID3D11PixelShader> mPixelShader;
  ComPtr<ID3D11Buffer> mVertexConstants;
  ComPtr<ID3D11ShaderResourceView> mPixelResource;
  ComPtr<ID3D11SamplerState> mPixelSampler;
  ComPtr<ID3D11InputLayout> mInputLayout;
  D3D11_PRIMITIVE_TOPOLOGY mTopology {};
  ComPtr<ID3D11Buffer> mVertexBuffer;
  UINT mStride {};
  UINT mOffset {};
  // RSGetViewports reads this as the array's capacity and writes back how many viewports are
  // bound. It therefore starts at the maximum, and Read leaves 2 here for the game state and 0 for
  // an empty state.
  UINT mViewportCount {D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE};
  std::array<D3D11_VIEWPORT, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE> mViewports {};
  ComPtr<ID3D11RasterizerState> mRasterizerState;
  ComPtr<ID3D11RenderTargetView> mRenderTarget;
  ComPtr<ID3D11BlendState> mBlendState;
  std::array<float, 4> mBlendFactor {};
  UINT mSampleMask {};
  ComPtr<ID3D11DepthStencilState> mDepthStencilState;
  UINT mStencilRef {};

  // Queries one slot of each kind, exactly the slots the game state uses. Each getter adds a
  // reference that the ComPtr takes over, so the objects read stay alive for later comparison.
  static Bindings Read(ID3D11DeviceContext* context) {
    Bindings b;
    context->VSGetShader(&b.mVertexShader, nullptr, nullptr);
    context->PSGetShader(&b.mPixelShader, nullptr, nullptr);
    context->VSGetConstantBuffers(2, 1, &b.mVertexConstants);
    context->PSGetShaderResources(3, 1, &b.mPixelResource);
    context->PSGetSamplers(1, 1, &b.mPixelSampler);
    context->IAGetInputLayout(&b.mInputLayout);
    context->IAGetPrimitiveTopology(&b.mTopology);
    context->IAGetVertexBuffers(0, 1, &b.mVertexBuffer, &b.mStride, &b.mOffset);
    context->RSGetViewports(&b.mViewportCount, b.mViewports.data());
    context->RSGetState(&b.mRasterizerState);
    context->OMGetRenderTargets(1, &b.mRenderTarget, nullptr);
    context->OMGetBlendState(&b.mBlendState, b.mBlendFactor.data(), &b.mSampleMask);
    context->OMGetDepthStencilState(&b.mDepthStencilState, &b.mStencilRef);
    return b;
  }

  // Objects are compared by pointer, so equality means the very same state objects and views are
  // bound again, not merely objects with equal descriptions.
  void ExpectEqual(const Bindings& other) const {
    EXPECT_EQ(mVertexShader, other.mVertexShader);
    EXPECT_EQ(mPixelShader, other.mPixelShader);
    EXPECT_EQ(mVertexConstants, other.mVertexConstants);
    EXPECT_EQ(mPixelResource, other.mPixelResource);
    EXPECT_EQ(mPixelSampler, other.mPixelSampler);
    EXPECT_EQ(mInputLayout, other.mInputLayout);
    EXPECT_EQ(mTopology, other.mTopology);
    EXPECT_EQ(mVertexBuffer, other.mVertexBuffer);
    EXPECT_EQ(mStride, other.mStride);
    EXPECT_EQ(mOffset, other.mOffset);
    // A fatal assertion returns from ExpectEqual here. The memcmp below therefore runs only on
    // equal counts and covers just the bound viewports, for example 2 * sizeof(D3D11_VIEWPORT)
    // bytes for the game state.
    ASSERT_EQ(mViewportCount, other.mViewportCount);
    EXPECT_EQ(
      std::memcmp(mViewports.data(), other.mViewports.data(), sizeof(D3D11_VIEWPORT) * mViewportCount),
      0);
    EXPECT_EQ(mRasterizerState, other.mRasterizerState);
    EXPECT_EQ(mRenderTarget, other.mRenderTarget);
    EXPECT_EQ(mBlendState, other.mBlendState);
    EXPECT_EQ(mBlendFactor, other.mBlendFactor);
    EXPECT_EQ(mSampleMask, other.mSampleMask);
    EXPECT_EQ(mDepthStencilState, other.mDepthStencilState);
    EXPECT_EQ(mStencilRef, other.mStencilRef);
  }
};

class D3D11DeviceContextStateTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
  // device.
  void SetUp() override {
    ASSERT_TRUE(mTest.mDevice);
  }

  // Binds a distinctive pipeline, as a game would leave it.
  Bindings BindGameState() {
    ID3D11Device1* device = mTest.mDevice.Get();
    ID3D11DeviceContext1* context = mTest.mContext.Get();

    const auto vertexCode = CompileShader(GameShaders, "GameVertexShader", "vs_4_0");
    const auto pixelCode = CompileShader(GameShaders, "GamePixelShader", "ps_4_0");
    ComPtr<ID3D11VertexShader> vertexShader;
    EXPECT_HRESULT_SUCCEEDED(device->CreateVertexShader(
      vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr, &vertexShader));
    ComPtr<ID3D11PixelShader> pixelShader;
    EXPECT_HRESULT_SUCCEEDED(device->CreatePixelShader(
      pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr, &pixelShader));
    const D3D11_INPUT_ELEMENT_DESC element {
      "POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    ComPtr<ID3D11InputLayout> inputLayout;
    // The layout is validated against the vertex shader's input signature, so this element has to
    // match its float4 POSITION input.
    EXPECT_HRESULT_SUCCEEDED(device->CreateInputLayout(
      &element, 1, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), &inputLayout));

    // 16 bytes hold exactly the float4 gValue, and a constant buffer's size must be a multiple of
    // 16.
    const D3D11_BUFFER_DESC constantsDesc {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER};
    ComPtr<ID3D11Buffer> constants;
    EXPECT_HRESULT_SUCCEEDED(device->CreateBuffer(&constantsDesc, nullptr, &constants));
    // 64 bytes hold four vertices at the 16-byte stride bound below.
    const D3D11_BUFFER_DESC verticesDesc {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER};
    ComPtr<ID3D11Buffer> vertices;
    EXPECT_HRESULT_SUCCEEDED(device->CreateBuffer(&verticesDesc, nullptr, &vertices));

    const auto texture = CreateTestTexture(device, 16, 16);
    ComPtr<ID3D11ShaderResourceView> resource;
    EXPECT_HRESULT_SUCCEEDED(device->CreateShaderResourceView(texture.Get(), nullptr, &resource));
    const auto target = CreateTestTexture(device, 32, 32);
    ComPtr<ID3D11RenderTargetView> renderTarget;
    EXPECT_HRESULT_SUCCEEDED(device->CreateRenderTargetView(target.Get(), nullptr, &renderTarget));

    // Point filtering and MIRROR addressing on V give a description that differs from the default
    // sampler's.
    const D3D11_SAMPLER_DESC samplerDesc {
      D3D11_FILTER_MIN_MAG_MIP_POINT,
      D3D11_TEXTURE_ADDRESS_WRAP,
      D3D11_TEXTURE_ADDRESS_MIRROR,
      D3D11_TEXTURE_ADDRESS_WRAP,
      0,
      1,
      D3D11_COMPARISON_NEVER,
      {},
      0,
      D3D11_FLOAT32_MAX};
    ComPtr<ID3D11SamplerState> sampler;
    EXPECT_HRESULT_SUCCEEDED(device->CreateSamplerState(&samplerDesc, &sampler));
    // Only FillMode, CullMode and FrontCounterClockwise are set here; the remaining members stay
    // zero.
    const D3D11_RASTERIZER_DESC rasterizerDesc {D3D11_FILL_WIREFRAME, D3D11_CULL_FRONT, TRUE};
    ComPtr<ID3D11RasterizerState> rasterizer;
    EXPECT_HRESULT_SUCCEEDED(device->CreateRasterizerState(&rasterizerDesc, &rasterizer));
    D3D11_BLEND_DESC blendDesc {};
    // Blending is enabled with unusual factors and operations and a red-only write mask, so this
    // description is not the default blend state.
    blendDesc.RenderTarget[0] = {
      TRUE,
      D3D11_BLEND_DEST_COLOR,
      D3D11_BLEND_ZERO,
      D3D11_BLEND_OP_SUBTRACT,
      D3D11_BLEND_ONE,
      D3D11_BLEND_ONE,
      D3D11_BLEND_OP_MAX,
      D3D11_COLOR_WRITE_ENABLE_RED};
    ComPtr<ID3D11BlendState> blend;
    EXPECT_HRESULT_SUCCEEDED(device->CreateBlendState(&blendDesc, &blend));
    D3D11_DEPTH_STENCIL_DESC depthDesc {};
    depthDesc.DepthEnable = TRUE;
    depthDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depthDesc.DepthFunc = D3D11_COMPARISON_GREATER;
    ComPtr<ID3D11DepthStencilState> depth;
    EXPECT_HRESULT_SUCCEEDED(device->CreateDepthStencilState(&depthDesc, &depth));

    // These slots must match the ones Read queries: constant buffer 2, resource 3, sampler 1 and
    // vertex buffer 0.
    context->VSSetShader(vertexShader.Get(), nullptr, 0);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    context->VSSetConstantBuffers(2, 1, constants.GetAddressOf());
    context->PSSetShaderResources(3, 1, resource.GetAddressOf());
    context->PSSetSamplers(1, 1, sampler.GetAddressOf());
    context->IASetInputLayout(inputLayout.Get());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    const UINT stride = 16;
    // A stride of 16 and a nonzero offset read back as values that an empty state, which reports
    // zeros, cannot produce.
    const UINT offset = 4;
    context->IASetVertexBuffers(0, 1, vertices.GetAddressOf(), &stride, &offset);
    // Two viewports make ExpectEqual check both the count and more than the first entry.
    const D3D11_VIEWPORT viewports[] {{1, 2, 30, 20, 0.25f, 0.75f}, {5, 6, 7, 8, 0, 1}};
    context->RSSetViewports(2, viewports);
    context->RSSetState(rasterizer.Get());
    context->OMSetRenderTargets(1, renderTarget.GetAddressOf(), nullptr);
    const float blendFactor[] {0.1f, 0.2f, 0.3f, 0.4f};
    // OMGetBlendState reports the blend factor and sample mask together with the blend state.
    context->OMSetBlendState(blend.Get(), blendFactor, 0xF0F0F0F0);
    context->OMSetDepthStencilState(depth.Get(), 7);

    // Returns what the context reports rather than the locals, so the expected values are exactly
    // what a later Read sees. The locals release their references on return, while the context
    // still holds its own.
    return Bindings::Read(context);
  }

  TestDevice mTest;
};

TEST_F(D3D11DeviceContextStateTest, GameStateIsAsTheGameLeftItAfterTheLayerDraws) {
  const auto game = BindGameState();
  // If any binding had failed, an empty read compared with another empty read would pass, so these
  // must be non-null.
  EXPECT_TRUE(game.mVertexShader && game.mRenderTarget && game.mBlendState);
  ASSERT_EQ(game.mViewportCount, 2u);

  // Created with the device, unlike the default-constructed state in
  // EmptyStateIsCreatedOnFirstUseAndThenReused.
  D3D11DeviceContextState state {mTest.mDevice.Get()};
  const auto source = CreateTestTexture(mTest.mDevice.Get(), 8, 8);
  const auto target = CreateTestTexture(mTest.mDevice.Get(), 8, 8);
  {
    // While change is alive the context works with the layer's state. When it is destroyed the
    // game's bindings return, which the check after the block confirms.
    D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
    ID3D11DeviceContext1* context = mTest.mContext.Get();

    // The layer's state starts with nothing bound: no shaders, no render target and no viewports.
    const auto inside = Bindings::Read(context);
    EXPECT_FALSE(inside.mVertexShader);
    EXPECT_FALSE(inside.mRenderTarget);
    EXPECT_EQ(inside.mViewportCount, 0u);

    ComPtr<ID3D11RenderTargetView> sourceView;
    ASSERT_HRESULT_SUCCEEDED(mTest.mDevice->CreateRenderTargetView(source.Get(), nullptr, &sourceView));
    const float red[] {1, 0, 0, 1};
    context->ClearRenderTargetView(sourceView.Get(), red);
    ComPtr<ID3D11ShaderResourceView> view;
    ASSERT_HRESULT_SUCCEEDED(mTest.mDevice->CreateShaderResourceView(source.Get(), nullptr, &view));
    ComPtr<ID3D11RenderTargetView> targetView;
    ASSERT_HRESULT_SUCCEEDED(mTest.mDevice->CreateRenderTargetView(target.Get(), nullptr, &targetView));
    const float transparent[] {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView.Get(), transparent);
    context->OMSetRenderTargets(1, targetView.GetAddressOf(), nullptr);
    const D3D11_VIEWPORT viewport {0, 0, 8, 8, 0, 1};
    context->RSSetViewports(1, &viewport);
    // While drawing, SpriteBatch sets its own shaders, states and buffers on the context. This is
    // the kind of change that the swap must keep away from the game's bindings.
    DirectX::SpriteBatch batch {context};
    batch.Begin();
    batch.Draw(view.Get(), DirectX::XMFLOAT2 {0, 0});
    batch.End();
  }

  // After the scope has closed, every binding the game made must be back, including both
  // viewports, the blend factor and the sample mask.
  Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
  // The layer's drawing reached its own target.
  EXPECT_EQ(
    ReadBack<TestPixel>(mTest.mContext.Get(), target.Get())[0], (TestPixel {0, 0, 255, 255}));
}

TEST_F(D3D11DeviceContextStateTest, LayerBindingsStayInItsStateFromScopeToScope) {
  const auto game = BindGameState();
  D3D11DeviceContextState state {mTest.mDevice.Get()};
  const auto target = CreateTestTexture(mTest.mDevice.Get(), 4, 4);
  ComPtr<ID3D11RenderTargetView> targetView;
  ASSERT_HRESULT_SUCCEEDED(mTest.mDevice->CreateRenderTargetView(target.Get(), nullptr, &targetView));
  const D3D11_VIEWPORT viewport {0, 0, 4, 4, 0, 1};
  {
    D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
    // These bindings are made while the layer's state is current, so they land in state and not in
    // the game's pipeline.
    mTest.mContext->OMSetRenderTargets(1, targetView.GetAddressOf(), nullptr);
    mTest.mContext->RSSetViewports(1, &viewport);
  }
  // Between the two scopes the game's bindings are current again.
  Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
  {
    // Entering a new scope with the same state brings back the render target view and viewport
    // bound in the first scope.
    D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
    const auto layer = Bindings::Read(mTest.mContext.Get());
    EXPECT_EQ(layer.mRenderTarget, targetView);
    ASSERT_EQ(layer.mViewportCount, 1u);
    // Compares the whole viewport bytewise: origin 0,0, size 4 by 4, depth 0 to 1.
    EXPECT_EQ(std::memcmp(&layer.mViewports[0], &viewport, sizeof(viewport)), 0);
  }
  Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
}

TEST_F(D3D11DeviceContextStateTest, EmptyStateIsCreatedOnFirstUseAndThenReused) {
  const auto game = BindGameState();
  // Default-constructed, so it holds no state object until the first scope uses it.
  D3D11DeviceContextState state;
  ASSERT_EQ(state.Get(), nullptr);
  {
    // The first scope creates the state object, and the new state starts empty, like one created
    // with the device.
    D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
    EXPECT_FALSE(Bindings::Read(mTest.mContext.Get()).mVertexShader);
  }
  // Kept so the test can check that the second scope reuses this object.
  ID3DDeviceContextState* const created = state.Get();
  EXPECT_NE(created, nullptr);
  Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
  {
    D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
  }
  // The same pointer shows that the second scope did not create a new state.
  EXPECT_EQ(state.Get(), created);
  Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
}

TEST_F(D3D11DeviceContextStateTest, ExplicitRestoreBringsTheGameStateBackBeforeTheScopeEnds) {
  const auto game = BindGameState();
  D3D11DeviceContextState state {mTest.mDevice.Get()};
  D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
  // A change made while the layer's state is current. Restore must not carry it into the game's
  // state.
  mTest.mContext->VSSetShader(nullptr, nullptr, 0);
  // Brings the game's state back while change is still alive; change's destructor runs only at the
  // end of the test.
  change.Restore();
  Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
}

// After the game's state is back, the test makes a third state current: a
// further swap back to the game's state would show.
class D3D11ScopedDeviceContextStateChangeRestoreTest : public D3D11DeviceContextStateTest {
 protected:
  // Makes a new empty state current. The swap returns the previously current state, the game's,
  // into mGame, which keeps it alive.
  void SwapInOtherState() {
    mOther = D3D11DeviceContextState {mTest.mDevice.Get()};
    mTest.mContext->SwapDeviceContextState(mOther.Get(), &mGame);
  }

  void ExpectOtherStateCurrentAndSwapBack(const Bindings& game) {
    // An empty vertex shader slot shows that mOther is still current, so nothing swapped the
    // game's state back after SwapInOtherState.
    EXPECT_FALSE(Bindings::Read(mTest.mContext.Get()).mVertexShader);
    // Puts the game's state back. Passing null means the state being replaced is not returned.
    mTest.mContext->SwapDeviceContextState(mGame.Get(), nullptr);
    Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
  }

  // Assigned in SwapInOtherState and held as a member, so it outlives the scope in which it became
  // current.
  D3D11DeviceContextState mOther;
  ComPtr<ID3DDeviceContextState> mGame;
};

TEST_F(D3D11ScopedDeviceContextStateChangeRestoreTest, RestoreThenScopeEndSwapsBackOnceAndLogsNothing) {
  const auto game = BindGameState();
  D3D11DeviceContextState state {mTest.mDevice.Get()};
  LogCapture log;
  {
    D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
    // After this Restore the scope's end must not swap again. If it did, the game's state would
    // replace mOther, and ExpectOtherStateCurrentAndSwapBack would read the game's vertex shader.
    change.Restore();
    Bindings::Read(mTest.mContext.Get()).ExpectEqual(game);
    SwapInOtherState();
  }
  ExpectOtherStateCurrentAndSwapBack(game);
  EXPECT_EQ(log.Count("ERROR"), 0u);
}

TEST_F(D3D11ScopedDeviceContextStateChangeRestoreTest, SecondRestoreLogsOneErrorAndDoesNotSwap) {
  const auto game = BindGameState();
  D3D11DeviceContextState state {mTest.mDevice.Get()};
  LogCapture log;
  {
    D3D11ScopedDeviceContextStateChange change {mTest.mContext.Get(), &state};
    change.Restore();
    SwapInOtherState();
    // This second Restore may only log; a swap here would put the game's state back over mOther.
    change.Restore();
  }
  ExpectOtherStateCurrentAndSwapBack(game);
  EXPECT_EQ(log.Count("ERROR"), 1u);
  EXPECT_EQ(log.Count("D3D11ScopedDeviceContextStateChange::Restore called more than once"), 1u);
}

}// namespace
