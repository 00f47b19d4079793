/*
 * Declares Device, an ID3D11Device5 layer over an underlying ID3D11Device1 that forwards calls to
 * it, swaps this layer's shared textures for their inner textures, and keeps its own fences and
 * NT-handle sharing. The device owns a DeviceContext wrapping the underlying immediate context and
 * hands out DeviceContext wrappers for deferred contexts. Shared textures register with the
 * device, and their contents cross between devices at fence points: the immediate context's Signal
 * calls PublishWrittenTextures before it sets the fence value, and a Wait whose value has been
 * reached leads to ImportPublishedTextures. Keyed-mutex textures instead cross one at a time
 * through PublishSharedTexture and ImportSharedTexture.
 */
#pragma once

#include <d3d11_4.h>

#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace D3D11Compat {

class DeviceContext;
class SharedTexture;

// ID3D11Device5 on top of a device that offers ID3D11Device1 (and maybe
// later versions up to ID3D11Device4). Every call goes to that device,
// with this layer's shared textures replaced by their own textures; fences
// and NT-handle sharing are this layer's own. Queries for interfaces that
// the device does not implement here go to the underlying device.
class Device final : public ID3D11Device5 {
 public:
  // Answers QueryInterface with the Device itself.
  static constexpr GUID IID_Implementation {
    0x2f6a7c90,
    0x58e3,
    0x4d1b,
    {0x8c, 0x27, 0xe1, 0x4a, 0x90, 0x3d, 0x6b, 0x52}};

  // The constructor and destructor are private, so Create is the way to obtain a Device. Its
  // lifetime then runs only through AddRef and Release, starting from the one reference that
  // mRefCount begins with.
  static HRESULT Create(ID3D11Device1* device, Device** result);

  // Returns the underlying device without adding a reference. The pointer is valid only while this
  // Device holds mDevice.
  ID3D11Device1* Inner() const noexcept {
    return mDevice.Get();
  }

  // The shared textures of this device, and the crossing of their contents
  // on the underlying immediate context.
  HRESULT AddSharedTexture(SharedTexture* texture);
  // Takes a texture out of mSharedTextures, so later publish and import passes no longer visit it.
  // It is noexcept, unlike AddSharedTexture, which reports an HRESULT.
  void RemoveSharedTexture(SharedTexture* texture) noexcept;
  // The written textures that are not guarded by a keyed mutex, before a
  // fence is signalled.
  HRESULT PublishWrittenTextures() noexcept;
  // The textures that are not guarded by a keyed mutex, after a wait for
  // a fence value that has been reached.
  HRESULT ImportPublishedTextures() noexcept;
  // One keyed-mutex texture, at its release and acquisition.
  HRESULT PublishSharedTexture(SharedTexture* texture) noexcept;
  // Keyed-mutex textures take this per-texture path rather than the fence-driven passes above.
  // Publishing belongs at the texture's release and importing at its acquisition, so the two must
  // stay paired in that order.
  HRESULT ImportSharedTexture(SharedTexture* texture) noexcept;

  // Follows the usual COM contract together with AddRef and Release. A query for
  // IID_Implementation yields the Device object itself, which lets this layer recognise its own
  // devices.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ID3D11Device
  HRESULT STDMETHODCALLTYPE CreateBuffer(
    const D3D11_BUFFER_DESC* desc,
    const D3D11_SUBRESOURCE_DATA* initialData,
    ID3D11Buffer** buffer) override;
  HRESULT STDMETHODCALLTYPE CreateTexture1D(
    const D3D11_TEXTURE1D_DESC* desc,
    const D3D11_SUBRESOURCE_DATA* initialData,
    ID3D11Texture1D** texture) override;
  HRESULT STDMETHODCALLTYPE CreateTexture2D(
    const D3D11_TEXTURE2D_DESC* desc,
    const D3D11_SUBRESOURCE_DATA* initialData,
    ID3D11Texture2D** texture) override;
  HRESULT STDMETHODCALLTYPE CreateTexture3D(
    const D3D11_TEXTURE3D_DESC* desc,
    const D3D11_SUBRESOURCE_DATA* initialData,
    ID3D11Texture3D** texture) override;
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(
    ID3D11Resource* resource,
    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
    ID3D11ShaderResourceView** view) override;
  HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(
    ID3D11Resource* resource,
    const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
    ID3D11UnorderedAccessView** view) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(
    ID3D11Resource* resource,
    const D3D11_RENDER_TARGET_VIEW_DESC* desc,
    ID3D11RenderTargetView** view) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilView(
    ID3D11Resource* resource,
    const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
    ID3D11DepthStencilView** view) override;
  HRESULT STDMETHODCALLTYPE CreateInputLayout(
    const D3D11_INPUT_ELEMENT_DESC* elements,
    UINT elementCount,
    const void* bytecode,
    SIZE_T bytecodeLength,
    ID3D11InputLayout** layout) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(
    const void* bytecode,
    SIZE_T bytecodeLength,
    ID3D11ClassLinkage* linkage,
    ID3D11VertexShader** shader) override;
  HRESULT STDMETHODCALLTYPE CreateGeometryShader(
    const void* bytecode,
    SIZE_T bytecodeLength,
    ID3D11ClassLinkage* linkage,
    ID3D11GeometryShader** shader) override;
  HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(
    const void* bytecode,
    SIZE_T bytecodeLength,
    const D3D11_SO_DECLARATION_ENTRY* declaration,
    UINT entryCount,
    const UINT* strides,
    UINT strideCount,
    UINT rasterizedStream,
    ID3D11ClassLinkage* linkage,
    ID3D11GeometryShader** shader) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(
    const void* bytecode,
    SIZE_T bytecodeLength,
    ID3D11ClassLinkage* linkage,
    ID3D11PixelShader** shader) override;
  HRESULT STDMETHODCALLTYPE CreateHullShader(
    const void* bytecode,
    SIZE_T bytecodeLength,
    ID3D11ClassLinkage* linkage,
    ID3D11HullShader** shader) override;
  HRESULT STDMETHODCALLTYPE CreateDomainShader(
    const void* bytecode,
    SIZE_T bytecodeLength,
    ID3D11ClassLinkage* linkage,
    ID3D11DomainShader** shader) override;
  HRESULT STDMETHODCALLTYPE CreateComputeShader(
    const void* bytecode,
    SIZE_T bytecodeLength,
    ID3D11ClassLinkage* linkage,
    ID3D11ComputeShader** shader) override;
  HRESULT STDMETHODCALLTYPE
  CreateClassLinkage(ID3D11ClassLinkage** linkage) override;
  HRESULT STDMETHODCALLTYPE CreateBlendState(
    const D3D11_BLEND_DESC* desc,
    ID3D11BlendState** state) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(
    const D3D11_DEPTH_STENCIL_DESC* desc,
    ID3D11DepthStencilState** state) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState(
    const D3D11_RASTERIZER_DESC* desc,
    ID3D11RasterizerState** state) override;
  HRESULT STDMETHODCALLTYPE CreateSamplerState(
    const D3D11_SAMPLER_DESC* desc,
    ID3D11SamplerState** state) override;
  HRESULT STDMETHODCALLTYPE
  CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override;
  HRESULT STDMETHODCALLTYPE CreatePredicate(
    const D3D11_QUERY_DESC* desc,
    ID3D11Predicate** predicate) override;
  HRESULT STDMETHODCALLTYPE CreateCounter(
    const D3D11_COUNTER_DESC* desc,
    ID3D11Counter** counter) override;
  HRESULT STDMETHODCALLTYPE
  CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) override;
  // Opening by handle is answered by this layer rather than passed on untouched, since NT-handle
  // sharing of textures and fences is this layer's own.
  HRESULT STDMETHODCALLTYPE
  OpenSharedResource(HANDLE handle, REFIID riid, void** resource) override;
  HRESULT STDMETHODCALLTYPE
  CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
  HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(
    DXGI_FORMAT format,
    UINT sampleCount,
    UINT* levels) override;
  void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE CheckCounter(
    const D3D11_COUNTER_DESC* desc,
    D3D11_COUNTER_TYPE* type,
    UINT* activeCounters,
    LPSTR name,
    UINT* nameLength,
    LPSTR units,
    UINT* unitsLength,
    LPSTR description,
    UINT* descriptionLength) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(
    D3D11_FEATURE feature,
    void* data,
    UINT dataSize) override;
  HRESULT STDMETHODCALLTYPE
  GetPrivateData(REFGUID guid, UINT* size, void* data) override;
  HRESULT STDMETHODCALLTYPE
  SetPrivateData(REFGUID guid, UINT size, const void* data) override;
  HRESULT STDMETHODCALLTYPE
  SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override;
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
  UINT STDMETHODCALLTYPE GetCreationFlags() override;
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
  // The immediate context handed out is the one held in mImmediateContext. Its reference count is
  // tied to this device's through DeviceContext::AddRef and Release.
  void STDMETHODCALLTYPE
  GetImmediateContext(ID3D11DeviceContext** context) override;
  HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT flags) override;
  UINT STDMETHODCALLTYPE GetExceptionMode() override;

  // ID3D11Device1
  void STDMETHODCALLTYPE
  GetImmediateContext1(ID3D11DeviceContext1** context) override;
  HRESULT STDMETHODCALLTYPE
  CreateDeferredContext1(UINT flags, ID3D11DeviceContext1** context) override;
  HRESULT STDMETHODCALLTYPE CreateBlendState1(
    const D3D11_BLEND_DESC1* desc,
    ID3D11BlendState1** state) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState1(
    const D3D11_RASTERIZER_DESC1* desc,
    ID3D11RasterizerState1** state) override;
  HRESULT STDMETHODCALLTYPE CreateDeviceContextState(
    UINT flags,
    const D3D_FEATURE_LEVEL* featureLevels,
    UINT featureLevelCount,
    UINT sdkVersion,
    REFIID emulatedInterface,
    D3D_FEATURE_LEVEL* chosenFeatureLevel,
    ID3DDeviceContextState** state) override;
  HRESULT STDMETHODCALLTYPE
  OpenSharedResource1(HANDLE handle, REFIID riid, void** resource) override;
  HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(
    LPCWSTR name,
    DWORD access,
    REFIID riid,
    void** resource) override;

  // ID3D11Device2
  void STDMETHODCALLTYPE
  GetImmediateContext2(ID3D11DeviceContext2** context) override;
  HRESULT STDMETHODCALLTYPE
  CreateDeferredContext2(UINT flags, ID3D11DeviceContext2** context) override;
  void STDMETHODCALLTYPE GetResourceTiling(
    ID3D11Resource* resource,
    UINT* tileCount,
    D3D11_PACKED_MIP_DESC* mipDesc,
    D3D11_TILE_SHAPE* tileShape,
    UINT* subresourceTilingCount,
    UINT firstSubresourceTiling,
    D3D11_SUBRESOURCE_TILING* subresourceTiling) override;
  HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels1(
    DXGI_FORMAT format,
    UINT sampleCount,
    UINT flags,
    UINT* levels) override;

  // ID3D11Device3
  HRESULT STDMETHODCALLTYPE CreateTexture2D1(
    const D3D11_TEXTURE2D_DESC1* desc,
    const D3D11_SUBRESOURCE_DATA* initialData,
    ID3D11Texture2D1** texture) override;
  HRESULT STDMETHODCALLTYPE CreateTexture3D1(
    const D3D11_TEXTURE3D_DESC1* desc,
    const D3D11_SUBRESOURCE_DATA* initialData,
    ID3D11Texture3D1** texture) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState2(
    const D3D11_RASTERIZER_DESC2* desc,
    ID3D11RasterizerState2** state) override;
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView1(
    ID3D11Resource* resource,
    const D3D11_SHADER_RESOURCE_VIEW_DESC1* desc,
    ID3D11ShaderResourceView1** view) override;
  HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView1(
    ID3D11Resource* resource,
    const D3D11_UNORDERED_ACCESS_VIEW_DESC1* desc,
    ID3D11UnorderedAccessView1** view) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView1(
    ID3D11Resource* resource,
    const D3D11_RENDER_TARGET_VIEW_DESC1* desc,
    ID3D11RenderTargetView1** view) override;
  HRESULT STDMETHODCALLTYPE
  CreateQuery1(const D3D11_QUERY_DESC1* desc, ID3D11Query1** query) override;
  void STDMETHODCALLTYPE
  GetImmediateContext3(ID3D11DeviceContext3** context) override;
  HRESULT STDMETHODCALLTYPE
  CreateDeferredContext3(UINT flags, ID3D11DeviceContext3** context) override;
  void STDMETHODCALLTYPE WriteToSubresource(
    ID3D11Resource* resource,
    UINT subresource,
    const D3D11_BOX* box,
    const void* data,
    UINT rowPitch,
    UINT depthPitch) override;
  void STDMETHODCALLTYPE ReadFromSubresource(
    void* data,
    UINT rowPitch,
    UINT depthPitch,
    ID3D11Resource* resource,
    UINT subresource,
    const D3D11_BOX* box) override;

  // ID3D11Device4
  HRESULT STDMETHODCALLTYPE
  RegisterDeviceRemovedEvent(HANDLE event, DWORD* cookie) override;
  void STDMETHODCALLTYPE UnregisterDeviceRemoved(DWORD cookie) override;

  // ID3D11Device5
  HRESULT STDMETHODCALLTYPE
  OpenSharedFence(HANDLE handle, REFIID riid, void** fence) override;
  HRESULT STDMETHODCALLTYPE CreateFence(
    UINT64 initialValue,
    D3D11_FENCE_FLAG flags,
    REFIID riid,
    void** fence) override;

 private:
  explicit Device(ID3D11Device1* device) noexcept;
  ~Device();

  // Builds a deferred DeviceContext over a new underlying deferred context. Such a context starts
  // with one reference and holds a device reference for its whole life.
  HRESULT WrapDeferredContext(UINT flags, DeviceContext** result);

  // Starts at 1 for the reference Create returns. It is atomic so AddRef and Release may be called
  // from several threads.
  std::atomic<ULONG> mRefCount {1};
  Microsoft::WRL::ComPtr<ID3D11Device1> mDevice;
  // Later interface versions of the same underlying device, held for the calls that belong to
  // those versions. The device may not offer them, so callers must cope with their absence.
  Microsoft::WRL::ComPtr<ID3D11Device2> mDevice2;
  Microsoft::WRL::ComPtr<ID3D11Device3> mDevice3;
  Microsoft::WRL::ComPtr<ID3D11Device4> mDevice4;
  // The underlying immediate context, which mImmediateContext wraps and which the shared-texture
  // passes use to move contents.
  Microsoft::WRL::ComPtr<ID3D11DeviceContext1> mInnerContext;
  // Owned outright. The wrapped immediate context starts at zero references and is destroyed with
  // the Device, never by its own Release.
  std::unique_ptr<DeviceContext> mImmediateContext;

  std::mutex mSharedTexturesMutex;
  // Raw pointers, so the list holds no references. Entries arrive through AddSharedTexture and
  // leave through RemoveSharedTexture, and the publish and import passes walk them under
  // mSharedTexturesMutex.
  std::vector<SharedTexture*> mSharedTextures;
};

}// namespace D3D11Compat
