#include <gmock/gmock.h>

#include <d3dcompiler.h>
#include <wil/resource.h>

#include <algorithm>
#include <cstring>

#include "TestTextures.h"

namespace {

constexpr char Shaders[] = R"(
struct Vertex {
  float4 position : SV_Position;
  float4 colour : COLOR;
};
Vertex VSMain(float2 position : POSITION, float4 colour : COLOR) {
  Vertex result;
  result.position = float4(position, 0, 1);
  result.colour = colour;
  return result;
}
float4 PSMain(Vertex input) : SV_Target {
  return input.colour;
}
)";

ComPtr<ID3DBlob> Compile(const char* entry, const char* target) {
  ComPtr<ID3DBlob> code;
  ComPtr<ID3DBlob> errors;
  const auto hr = D3DCompile(
    Shaders,
    std::strlen(Shaders),
    nullptr,
    nullptr,
    nullptr,
    entry,
    target,
    0,
    0,
    &code,
    &errors);
  EXPECT_EQ(hr, S_OK)
    << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  return code;
}

// Two overlapping, half-transparent triangles blended over a cleared
// target: shaders, input layout, vertex buffer, blend and rasterizer state,
// viewport, draw and read-back.
std::vector<uint32_t> RenderScene(
  ID3D11Device* device,
  ID3D11DeviceContext* context) {
  constexpr UINT Size = 48;
  const auto vertexCode = Compile("VSMain", "vs_4_0");
  const auto pixelCode = Compile("PSMain", "ps_4_0");
  if (!vertexCode || !pixelCode) {
    return {};
  }
  ComPtr<ID3D11VertexShader> vertexShader;
  ComPtr<ID3D11PixelShader> pixelShader;
  EXPECT_EQ(
    device->CreateVertexShader(
      vertexCode->GetBufferPointer(),
      vertexCode->GetBufferSize(),
      nullptr,
      &vertexShader),
    S_OK);
  EXPECT_EQ(
    device->CreatePixelShader(
      pixelCode->GetBufferPointer(),
      pixelCode->GetBufferSize(),
      nullptr,
      &pixelShader),
    S_OK);
  const D3D11_INPUT_ELEMENT_DESC elements[] {
    {"POSITION",
     0,
     DXGI_FORMAT_R32G32_FLOAT,
     0,
     0,
     D3D11_INPUT_PER_VERTEX_DATA,
     0},
    {"COLOR",
     0,
     DXGI_FORMAT_R32G32B32A32_FLOAT,
     0,
     8,
     D3D11_INPUT_PER_VERTEX_DATA,
     0},
  };
  ComPtr<ID3D11InputLayout> layout;
  EXPECT_EQ(
    device->CreateInputLayout(
      elements,
      2,
      vertexCode->GetBufferPointer(),
      vertexCode->GetBufferSize(),
      &layout),
    S_OK);

  const float vertices[][6] {
    {-0.9f, -0.9f, 1, 0, 0, 0.5f},
    {0.0f, 0.9f, 0, 1, 0, 0.5f},
    {0.9f, -0.9f, 0, 0, 1, 0.5f},
    {-0.9f, 0.9f, 1, 1, 0, 0.75f},
    {0.9f, 0.9f, 0, 1, 1, 0.25f},
    {0.0f, -0.5f, 1, 0, 1, 0.5f},
  };
  const D3D11_BUFFER_DESC bufferDesc {
    sizeof(vertices), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER};
  const D3D11_SUBRESOURCE_DATA bufferData {vertices};
  ComPtr<ID3D11Buffer> buffer;
  EXPECT_EQ(device->CreateBuffer(&bufferDesc, &bufferData, &buffer), S_OK);

  D3D11_BLEND_DESC blendDesc {};
  blendDesc.RenderTarget[0] = {
    TRUE,
    D3D11_BLEND_SRC_ALPHA,
    D3D11_BLEND_INV_SRC_ALPHA,
    D3D11_BLEND_OP_ADD,
    D3D11_BLEND_ONE,
    D3D11_BLEND_ZERO,
    D3D11_BLEND_OP_ADD,
    D3D11_COLOR_WRITE_ENABLE_ALL};
  ComPtr<ID3D11BlendState> blend;
  EXPECT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);
  const D3D11_RASTERIZER_DESC rasterizerDesc {
    D3D11_FILL_SOLID, D3D11_CULL_NONE};
  ComPtr<ID3D11RasterizerState> rasterizer;
  EXPECT_EQ(device->CreateRasterizerState(&rasterizerDesc, &rasterizer), S_OK);

  const auto target = CreateTestTexture(device, Size, Size);
  ComPtr<ID3D11RenderTargetView> view;
  EXPECT_EQ(device->CreateRenderTargetView(target.Get(), nullptr, &view), S_OK);
  const float clear[4] {0.2f, 0.1f, 0.3f, 1};
  context->ClearRenderTargetView(view.Get(), clear);
  context->OMSetRenderTargets(1, view.GetAddressOf(), nullptr);
  context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);
  context->RSSetState(rasterizer.Get());
  const D3D11_VIEWPORT viewport {0, 0, Size, Size, 0, 1};
  context->RSSetViewports(1, &viewport);
  const UINT stride = sizeof(vertices[0]);
  const UINT offset = 0;
  context->IASetVertexBuffers(0, 1, buffer.GetAddressOf(), &stride, &offset);
  context->IASetInputLayout(layout.Get());
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vertexShader.Get(), nullptr, 0);
  context->PSSetShader(pixelShader.Get(), nullptr, 0);
  context->Draw(6, 0);
  context->ClearState();
  return ReadBack(context, target.Get());
}

TEST(ForwardingTest, RenderingGivesTheSamePixelsAsTheUnderlyingDevice) {
  const auto underlying = CreateHardwareDevice();
  ASSERT_TRUE(underlying);
  ComPtr<ID3D11DeviceContext> underlyingContext;
  underlying->GetImmediateContext(&underlyingContext);
  const auto expected = RenderScene(underlying.Get(), underlyingContext.Get());
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(
    std::count(expected.begin(), expected.end(), expected.front()),
    std::ssize(expected))
    << "the scene must draw something";

  auto wrapped = CreateCompatDevice();
  ASSERT_TRUE(wrapped.mContext);
  EXPECT_EQ(
    RenderScene(wrapped.mDevice.Get(), wrapped.mContext.Get()), expected);
}

// The layer's drawing swaps its own device-context state in and the game's
// back out.
TEST(ForwardingTest, DeviceContextStateSwapKeepsEachStatesBindings) {
  auto wrapped = CreateCompatDevice();
  ASSERT_TRUE(wrapped.mContext);
  auto level = wrapped.mDevice->GetFeatureLevel();
  ComPtr<ID3DDeviceContextState> layerState;
  ASSERT_EQ(
    wrapped.mDevice->CreateDeviceContextState(
      0,
      &level,
      1,
      D3D11_SDK_VERSION,
      __uuidof(ID3D11Device),
      nullptr,
      &layerState),
    S_OK);
  const auto gameTarget = CreateTestTexture(wrapped.mDevice.Get(), 8, 8);
  const auto layerTarget = CreateTestTexture(wrapped.mDevice.Get(), 8, 8);
  ComPtr<ID3D11RenderTargetView> gameView;
  ComPtr<ID3D11RenderTargetView> layerView;
  ASSERT_EQ(
    wrapped.mDevice->CreateRenderTargetView(
      gameTarget.Get(), nullptr, &gameView),
    S_OK);
  ASSERT_EQ(
    wrapped.mDevice->CreateRenderTargetView(
      layerTarget.Get(), nullptr, &layerView),
    S_OK);
  const auto& context = wrapped.mContext;
  const auto boundView = [&] {
    ComPtr<ID3D11RenderTargetView> view;
    context->OMGetRenderTargets(1, &view, nullptr);
    return view;
  };

  context->OMSetRenderTargets(1, gameView.GetAddressOf(), nullptr);
  ComPtr<ID3DDeviceContextState> gameState;
  context->SwapDeviceContextState(layerState.Get(), &gameState);
  EXPECT_EQ(boundView(), nullptr);
  context->OMSetRenderTargets(1, layerView.GetAddressOf(), nullptr);
  context->SwapDeviceContextState(gameState.Get(), nullptr);
  EXPECT_EQ(boundView(), gameView);

  context->SwapDeviceContextState(layerState.Get(), nullptr);
  EXPECT_EQ(boundView(), layerView);
  context->SwapDeviceContextState(gameState.Get(), nullptr);
  EXPECT_EQ(boundView(), gameView);
}

TEST(ForwardingTest, QueriesReachTheUnderlyingDeviceAndTheContextLeadsBack) {
  const auto underlying = CreateHardwareDevice();
  ASSERT_TRUE(underlying);
  ComPtr<ID3D11Device5> device;
  ASSERT_EQ(D3D11CompatCreateDevice5(underlying.Get(), &device), S_OK);

  ComPtr<ID3D10Multithread> multithread;
  ASSERT_EQ(device.As(&multithread), S_OK);
  multithread->SetMultithreadProtected(TRUE);
  EXPECT_TRUE(multithread->GetMultithreadProtected());
  ComPtr<IDXGIDevice2> dxgiDevice;
  ASSERT_EQ(device.As(&dxgiDevice), S_OK);
  ComPtr<IDXGIAdapter> adapter;
  EXPECT_EQ(dxgiDevice->GetAdapter(&adapter), S_OK);

  ComPtr<ID3D11DeviceContext> context;
  device->GetImmediateContext(&context);
  ComPtr<ID3D11DeviceContext4> context4;
  ASSERT_EQ(context.As(&context4), S_OK);
  ComPtr<ID3D11Device> contextDevice;
  context4->GetDevice(&contextDevice);
  EXPECT_EQ(contextDevice.Get(), static_cast<ID3D11Device*>(device.Get()));

  // A device that already is one is returned as it is.
  ComPtr<ID3D11Device5> again;
  ASSERT_EQ(D3D11CompatCreateDevice5(device.Get(), &again), S_OK);
  EXPECT_EQ(again, device);
}

ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(ForwardingTest, ReleasingTheLayersObjectsReleasesTheUnderlyingDevice) {
  const auto underlying = CreateHardwareDevice();
  ASSERT_TRUE(underlying);
  const auto before = References(underlying.Get());
  {
    ComPtr<ID3D11Device5> device;
    ASSERT_EQ(D3D11CompatCreateDevice5(underlying.Get(), &device), S_OK);
    ComPtr<ID3D11DeviceContext3> context;
    device->GetImmediateContext3(&context);
    ComPtr<ID3D11DeviceContext> deferred;
    ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    ComPtr<ID3D11Fence> fence;
    ASSERT_EQ(device->CreateFence(0, D3D11_FENCE_FLAG_SHARED, IID_PPV_ARGS(&fence)), S_OK);
    const auto texture =
      CreateTestTexture(device.Get(), 8, 8, {.mMiscFlags = SharedKeyedMutex});
    const wil::unique_handle handle {CreateSharedHandle(texture.Get())};
    ComPtr<IDXGIKeyedMutex> opened;
    ASSERT_EQ(device->OpenSharedResource1(handle.get(), IID_PPV_ARGS(&opened)), S_OK);
    EXPECT_GT(References(underlying.Get()), before);
  }
  EXPECT_EQ(References(underlying.Get()), before);
}

}// namespace
