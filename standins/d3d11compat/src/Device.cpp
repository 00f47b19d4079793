/*
 * Implements the wrapper device. It holds an ID3D11Device1 and, where present, that device's
 * Device2, Device3 and Device4 interfaces, and forwards most calls to them unchanged. Calls that
 * take a resource first unwrap a SharedTexture to its inner texture, and creating a view that can
 * write such a texture marks it as always written. Shared 2D textures, opening by NT handle and
 * fences go to SharedTexture and Fence instead. A mutex-guarded list of the device's shared
 * textures lets all their contents be published or imported through the inner immediate context,
 * which Create sets up together with the wrapper context.
 */
#include "Device.h"

#include <algorithm>
#include <new>

#include "DeviceContext.h"
#include "Fence.h"
#include "SharedTexture.h"

namespace D3D11Compat {

namespace {

// Replaces a wrapped shared texture with the inner texture that the underlying device knows. Any
// other resource passes through unchanged.
ID3D11Resource* Unwrap(ID3D11Resource* resource) noexcept {
  const auto shared = SharedTexture::FromInterface(resource);
  return shared ? shared->Inner() : resource;
}

// Views that write a shared texture make it published at every
// opportunity (see SharedTexture::MarkAlwaysWritten).
ID3D11Resource* UnwrapForWritingView(
  ID3D11Resource* resource,
  bool created) noexcept {
  const auto shared = SharedTexture::FromInterface(resource);
  if (!shared) {
    return resource;
  }
  // `created` is the caller's view output pointer converted to bool. A call with a null view
  // pointer only validates arguments, so it must not mark the texture.
  if (created) {
    shared->MarkAlwaysWritten();
  }
  return shared->Inner();
}

// The query adds the reference the caller keeps. The Release that follows drops the reference that
// Create or Open returned, so when riid is not supported the caller is left holding nothing.
template <class T>
HRESULT QueryAndRelease(T* object, REFIID riid, void** result) {
  const auto hr = object->QueryInterface(riid, result);
  object->Release();
  return hr;
}

}// namespace

// Each As leaves its pointer null when the inner device lacks that version. Later methods test
// these pointers and then fall back, do nothing or report E_NOTIMPL.
Device::Device(ID3D11Device1* device) noexcept : mDevice(device) {
  mDevice.As(&mDevice2);
  mDevice.As(&mDevice3);
  mDevice.As(&mDevice4);
}

Device::~Device() = default;

// The wrapper needs the inner immediate context as ID3D11DeviceContext1. Without it no device is
// made, and the error from that query is returned.
HRESULT Device::Create(ID3D11Device1* device, Device** result) {
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  device->GetImmediateContext(&context);
  Microsoft::WRL::ComPtr<ID3D11DeviceContext1> context1;
  const auto hr = context.As(&context1);
  if (FAILED(hr)) {
    return hr;
  }
  auto self = new (std::nothrow) Device(device);
  if (!self) {
    return E_OUTOFMEMORY;
  }
  // Every publish and import of shared textures runs on this inner context. The wrapper context
  // built next takes the device pointer, so it can only be made once the device exists.
  self->mInnerContext = context1;
  self->mImmediateContext.reset(new (std::nothrow)
                                  DeviceContext(self, context1, true));
  if (!self->mImmediateContext) {
    self->Release();
    return E_OUTOFMEMORY;
  }
  *result = self;
  return S_OK;
}

// push_back can throw bad_alloc. The function-try-block turns that into E_OUTOFMEMORY, so no
// exception crosses the COM boundary.
HRESULT Device::AddSharedTexture(SharedTexture* texture) try {
  std::lock_guard lock(mSharedTexturesMutex);
  mSharedTextures.push_back(texture);
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

// std::erase removes every entry equal to texture, and does nothing if there is none.
void Device::RemoveSharedTexture(SharedTexture* texture) noexcept {
  std::lock_guard lock(mSharedTexturesMutex);
  std::erase(mSharedTextures, texture);
}

// Publishes each texture without a keyed mutex that reports pending writes. It stops at the first
// failure and returns it, so the textures after that one stay unpublished. The lock keeps the list
// stable against AddSharedTexture and RemoveSharedTexture.
HRESULT Device::PublishWrittenTextures() noexcept {
  std::lock_guard lock(mSharedTexturesMutex);
  for (const auto texture: mSharedTextures) {
    if (!texture->HasKeyedMutex() && texture->NeedsPublishing()) {
      const auto hr = texture->Publish(mInnerContext.Get());
      if (FAILED(hr)) {
        return hr;
      }
    }
  }
  return S_OK;
}

// Unlike publishing, importing continues past a failure so that every texture gets its turn, and
// the first failure is the one returned. Import is called for every texture without a keyed mutex;
// the check for newer contents is left to Import.
HRESULT Device::ImportPublishedTextures() noexcept {
  std::lock_guard lock(mSharedTexturesMutex);
  HRESULT result = S_OK;
  for (const auto texture: mSharedTextures) {
    if (!texture->HasKeyedMutex()) {
      const auto hr = texture->Import(mInnerContext.Get());
      if (FAILED(hr) && SUCCEEDED(result)) {
        result = hr;
      }
    }
  }
  return result;
}

// Takes the same mutex as the whole-list publish and import, so one texture's publish never runs
// on the inner context at the same time as they do.
HRESULT Device::PublishSharedTexture(SharedTexture* texture) noexcept {
  std::lock_guard lock(mSharedTexturesMutex);
  return texture->Publish(mInnerContext.Get());
}

HRESULT Device::ImportSharedTexture(SharedTexture* texture) noexcept {
  std::lock_guard lock(mSharedTexturesMutex);
  return texture->Import(mInnerContext.Get());
}

// Deferred contexts get the same wrapper as the immediate one, but with false as the last
// argument. When CreateDeferredContext or the ID3D11DeviceContext1 query fails, its error is
// returned and *result is left untouched.
HRESULT Device::WrapDeferredContext(UINT flags, DeviceContext** result) {
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  auto hr = mDevice->CreateDeferredContext(flags, &context);
  if (FAILED(hr)) {
    return hr;
  }
  Microsoft::WRL::ComPtr<ID3D11DeviceContext1> context1;
  hr = context.As(&context1);
  if (FAILED(hr)) {
    return hr;
  }
  *result = new (std::nothrow) DeviceContext(this, context1, false);
  return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE Device::QueryInterface(REFIID riid, void** object) {
  if (!object) {
    return E_POINTER;
  }
  // Each device version, and IID_Implementation, is answered with the same ID3D11Device5 pointer.
  // Any other IID goes to the inner device, so the object returned then belongs to the inner
  // device, not to the wrapper.
  if (
    riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11Device)
    || riid == __uuidof(ID3D11Device1) || riid == __uuidof(ID3D11Device2)
    || riid == __uuidof(ID3D11Device3) || riid == __uuidof(ID3D11Device4)
    || riid == __uuidof(ID3D11Device5) || riid == IID_Implementation) {
    *object = static_cast<ID3D11Device5*>(this);
    AddRef();
    return S_OK;
  }
  return mDevice->QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE Device::AddRef() {
  return ++mRefCount;
}

// Deletes the device when the count reaches zero. The value returned is the count after the
// decrement.
ULONG STDMETHODCALLTYPE Device::Release() {
  const auto count = --mRefCount;
  if (count == 0) {
    delete this;
  }
  return count;
}

HRESULT STDMETHODCALLTYPE Device::CreateBuffer(
  const D3D11_BUFFER_DESC* desc,
  const D3D11_SUBRESOURCE_DATA* initialData,
  ID3D11Buffer** buffer) {
  return mDevice->CreateBuffer(desc, initialData, buffer);
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture1D(
  const D3D11_TEXTURE1D_DESC* desc,
  const D3D11_SUBRESOURCE_DATA* initialData,
  ID3D11Texture1D** texture) {
  return mDevice->CreateTexture1D(desc, initialData, texture);
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture2D(
  const D3D11_TEXTURE2D_DESC* desc,
  const D3D11_SUBRESOURCE_DATA* initialData,
  ID3D11Texture2D** texture) {
  // Only shared descriptions are handled here. A null desc also goes to the inner device, which is
  // left to report it.
  if (!desc || !SharedTexture::IsShared(*desc)) {
    return mDevice->CreateTexture2D(desc, initialData, texture);
  }
  // As in D3D11, a null output pointer asks only whether the description is valid: S_FALSE when
  // SharedTexture can create it, E_INVALIDARG otherwise.
  if (!texture) {
    return SharedTexture::IsSupported(*desc) ? S_FALSE : E_INVALIDARG;
  }
  *texture = nullptr;
  SharedTexture* shared {};
  const auto hr = SharedTexture::Create(this, *desc, initialData, &shared);
  // The reference from Create passes straight to the caller, and on failure *texture stays null.
  if (SUCCEEDED(hr)) {
    *texture = shared;
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture3D(
  const D3D11_TEXTURE3D_DESC* desc,
  const D3D11_SUBRESOURCE_DATA* initialData,
  ID3D11Texture3D** texture) {
  return mDevice->CreateTexture3D(desc, initialData, texture);
}

HRESULT STDMETHODCALLTYPE Device::CreateShaderResourceView(
  ID3D11Resource* resource,
  const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
  ID3D11ShaderResourceView** view) {
  return mDevice->CreateShaderResourceView(Unwrap(resource), desc, view);
}

HRESULT STDMETHODCALLTYPE Device::CreateUnorderedAccessView(
  ID3D11Resource* resource,
  const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
  ID3D11UnorderedAccessView** view) {
  return mDevice->CreateUnorderedAccessView(
    UnwrapForWritingView(resource, view), desc, view);
}

HRESULT STDMETHODCALLTYPE Device::CreateRenderTargetView(
  ID3D11Resource* resource,
  const D3D11_RENDER_TARGET_VIEW_DESC* desc,
  ID3D11RenderTargetView** view) {
  return mDevice->CreateRenderTargetView(
    UnwrapForWritingView(resource, view), desc, view);
}

HRESULT STDMETHODCALLTYPE Device::CreateDepthStencilView(
  ID3D11Resource* resource,
  const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
  ID3D11DepthStencilView** view) {
  // Depth-stencil views write into their resource too, so they mark a shared texture the same way
  // render-target and unordered-access views do.
  return mDevice->CreateDepthStencilView(
    UnwrapForWritingView(resource, view), desc, view);
}

HRESULT STDMETHODCALLTYPE Device::CreateInputLayout(
  const D3D11_INPUT_ELEMENT_DESC* elements,
  UINT elementCount,
  const void* bytecode,
  SIZE_T bytecodeLength,
  ID3D11InputLayout** layout) {
  return mDevice->CreateInputLayout(
    elements, elementCount, bytecode, bytecodeLength, layout);
}

HRESULT STDMETHODCALLTYPE Device::CreateVertexShader(
  const void* bytecode,
  SIZE_T bytecodeLength,
  ID3D11ClassLinkage* linkage,
  ID3D11VertexShader** shader) {
  return mDevice->CreateVertexShader(bytecode, bytecodeLength, linkage, shader);
}

HRESULT STDMETHODCALLTYPE Device::CreateGeometryShader(
  const void* bytecode,
  SIZE_T bytecodeLength,
  ID3D11ClassLinkage* linkage,
  ID3D11GeometryShader** shader) {
  return mDevice->CreateGeometryShader(
    bytecode, bytecodeLength, linkage, shader);
}

HRESULT STDMETHODCALLTYPE Device::CreateGeometryShaderWithStreamOutput(
  const void* bytecode,
  SIZE_T bytecodeLength,
  const D3D11_SO_DECLARATION_ENTRY* declaration,
  UINT entryCount,
  const UINT* strides,
  UINT strideCount,
  UINT rasterizedStream,
  ID3D11ClassLinkage* linkage,
  ID3D11GeometryShader** shader) {
  return mDevice->CreateGeometryShaderWithStreamOutput(
    bytecode,
    bytecodeLength,
    declaration,
    entryCount,
    strides,
    strideCount,
    rasterizedStream,
    linkage,
    shader);
}

HRESULT STDMETHODCALLTYPE Device::CreatePixelShader(
  const void* bytecode,
  SIZE_T bytecodeLength,
  ID3D11ClassLinkage* linkage,
  ID3D11PixelShader** shader) {
  return mDevice->CreatePixelShader(bytecode, bytecodeLength, linkage, shader);
}

HRESULT STDMETHODCALLTYPE Device::CreateHullShader(
  const void* bytecode,
  SIZE_T bytecodeLength,
  ID3D11ClassLinkage* linkage,
  ID3D11HullShader** shader) {
  return mDevice->CreateHullShader(bytecode, bytecodeLength, linkage, shader);
}

HRESULT STDMETHODCALLTYPE Device::CreateDomainShader(
  const void* bytecode,
  SIZE_T bytecodeLength,
  ID3D11ClassLinkage* linkage,
  ID3D11DomainShader** shader) {
  return mDevice->CreateDomainShader(bytecode, bytecodeLength, linkage, shader);
}

HRESULT STDMETHODCALLTYPE Device::CreateComputeShader(
  const void* bytecode,
  SIZE_T bytecodeLength,
  ID3D11ClassLinkage* linkage,
  ID3D11ComputeShader** shader) {
  return mDevice->CreateComputeShader(
    bytecode, bytecodeLength, linkage, shader);
}

HRESULT STDMETHODCALLTYPE
Device::CreateClassLinkage(ID3D11ClassLinkage** linkage) {
  return mDevice->CreateClassLinkage(linkage);
}

HRESULT STDMETHODCALLTYPE Device::CreateBlendState(
  const D3D11_BLEND_DESC* desc,
  ID3D11BlendState** state) {
  return mDevice->CreateBlendState(desc, state);
}

HRESULT STDMETHODCALLTYPE Device::CreateDepthStencilState(
  const D3D11_DEPTH_STENCIL_DESC* desc,
  ID3D11DepthStencilState** state) {
  return mDevice->CreateDepthStencilState(desc, state);
}

HRESULT STDMETHODCALLTYPE Device::CreateRasterizerState(
  const D3D11_RASTERIZER_DESC* desc,
  ID3D11RasterizerState** state) {
  return mDevice->CreateRasterizerState(desc, state);
}

HRESULT STDMETHODCALLTYPE Device::CreateSamplerState(
  const D3D11_SAMPLER_DESC* desc,
  ID3D11SamplerState** state) {
  return mDevice->CreateSamplerState(desc, state);
}

HRESULT STDMETHODCALLTYPE
Device::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) {
  return mDevice->CreateQuery(desc, query);
}

HRESULT STDMETHODCALLTYPE Device::CreatePredicate(
  const D3D11_QUERY_DESC* desc,
  ID3D11Predicate** predicate) {
  return mDevice->CreatePredicate(desc, predicate);
}

HRESULT STDMETHODCALLTYPE
Device::CreateCounter(const D3D11_COUNTER_DESC* desc, ID3D11Counter** counter) {
  return mDevice->CreateCounter(desc, counter);
}

HRESULT STDMETHODCALLTYPE
Device::CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) {
  // A null output pointer is passed on so the inner device can treat the call as validation only.
  if (!context) {
    return mDevice->CreateDeferredContext(flags, nullptr);
  }
  DeviceContext* wrapper {};
  const auto hr = WrapDeferredContext(flags, &wrapper);
  *context = wrapper;
  return hr;
}

HRESULT STDMETHODCALLTYPE
Device::OpenSharedResource(HANDLE handle, REFIID riid, void** resource) {
  // Handles of the older kind go to the inner device unchanged. Only OpenSharedResource1 opens
  // this wrapper's NT handles.
  return mDevice->OpenSharedResource(handle, riid, resource);
}

HRESULT STDMETHODCALLTYPE
Device::CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  return mDevice->CheckFormatSupport(format, support);
}

HRESULT STDMETHODCALLTYPE Device::CheckMultisampleQualityLevels(
  DXGI_FORMAT format,
  UINT sampleCount,
  UINT* levels) {
  return mDevice->CheckMultisampleQualityLevels(format, sampleCount, levels);
}

void STDMETHODCALLTYPE Device::CheckCounterInfo(D3D11_COUNTER_INFO* info) {
  mDevice->CheckCounterInfo(info);
}

HRESULT STDMETHODCALLTYPE Device::CheckCounter(
  const D3D11_COUNTER_DESC* desc,
  D3D11_COUNTER_TYPE* type,
  UINT* activeCounters,
  LPSTR name,
  UINT* nameLength,
  LPSTR units,
  UINT* unitsLength,
  LPSTR description,
  UINT* descriptionLength) {
  return mDevice->CheckCounter(
    desc,
    type,
    activeCounters,
    name,
    nameLength,
    units,
    unitsLength,
    description,
    descriptionLength);
}

HRESULT STDMETHODCALLTYPE
Device::CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT dataSize) {
  return mDevice->CheckFeatureSupport(feature, data, dataSize);
}

HRESULT STDMETHODCALLTYPE
Device::GetPrivateData(REFGUID guid, UINT* size, void* data) {
  return mDevice->GetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
Device::SetPrivateData(REFGUID guid, UINT size, const void* data) {
  return mDevice->SetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
Device::SetPrivateDataInterface(REFGUID guid, const IUnknown* data) {
  return mDevice->SetPrivateDataInterface(guid, data);
}

D3D_FEATURE_LEVEL STDMETHODCALLTYPE Device::GetFeatureLevel() {
  return mDevice->GetFeatureLevel();
}

UINT STDMETHODCALLTYPE Device::GetCreationFlags() {
  return mDevice->GetCreationFlags();
}

HRESULT STDMETHODCALLTYPE Device::GetDeviceRemovedReason() {
  return mDevice->GetDeviceRemovedReason();
}

void STDMETHODCALLTYPE
Device::GetImmediateContext(ID3D11DeviceContext** context) {
  *context = mImmediateContext.get();
  (*context)->AddRef();
}

HRESULT STDMETHODCALLTYPE Device::SetExceptionMode(UINT flags) {
  return mDevice->SetExceptionMode(flags);
}

UINT STDMETHODCALLTYPE Device::GetExceptionMode() {
  return mDevice->GetExceptionMode();
}

void STDMETHODCALLTYPE
Device::GetImmediateContext1(ID3D11DeviceContext1** context) {
  *context = mImmediateContext.get();
  (*context)->AddRef();
}

HRESULT STDMETHODCALLTYPE
Device::CreateDeferredContext1(UINT flags, ID3D11DeviceContext1** context) {
  if (!context) {
    return mDevice->CreateDeferredContext1(flags, nullptr);
  }
  DeviceContext* wrapper {};
  const auto hr = WrapDeferredContext(flags, &wrapper);
  *context = wrapper;
  return hr;
}

HRESULT STDMETHODCALLTYPE Device::CreateBlendState1(
  const D3D11_BLEND_DESC1* desc,
  ID3D11BlendState1** state) {
  return mDevice->CreateBlendState1(desc, state);
}

HRESULT STDMETHODCALLTYPE Device::CreateRasterizerState1(
  const D3D11_RASTERIZER_DESC1* desc,
  ID3D11RasterizerState1** state) {
  return mDevice->CreateRasterizerState1(desc, state);
}

HRESULT STDMETHODCALLTYPE Device::CreateDeviceContextState(
  UINT flags,
  const D3D_FEATURE_LEVEL* featureLevels,
  UINT featureLevelCount,
  UINT sdkVersion,
  REFIID emulatedInterface,
  D3D_FEATURE_LEVEL* chosenFeatureLevel,
  ID3DDeviceContextState** state) {
  return mDevice->CreateDeviceContextState(
    flags,
    featureLevels,
    featureLevelCount,
    sdkVersion,
    emulatedInterface,
    chosenFeatureLevel,
    state);
}

HRESULT STDMETHODCALLTYPE
Device::OpenSharedResource1(HANDLE handle, REFIID riid, void** resource) {
  if (!resource) {
    return E_INVALIDARG;
  }
  *resource = nullptr;
  SharedTexture* shared {};
  // Open makes a new SharedTexture on this device from the NT handle. QueryAndRelease then gives
  // the caller the interface that riid names.
  const auto hr = SharedTexture::Open(this, handle, &shared);
  if (FAILED(hr)) {
    return hr;
  }
  return QueryAndRelease(shared, riid, resource);
}

HRESULT STDMETHODCALLTYPE Device::OpenSharedResourceByName(
  LPCWSTR name,
  DWORD access,
  REFIID riid,
  void** resource) {
  // Lookups by name go to the inner device, because the wrapper's shared handles carry no names.
  return mDevice->OpenSharedResourceByName(name, access, riid, resource);
}

void STDMETHODCALLTYPE
Device::GetImmediateContext2(ID3D11DeviceContext2** context) {
  *context = mImmediateContext.get();
  (*context)->AddRef();
}

HRESULT STDMETHODCALLTYPE
Device::CreateDeferredContext2(UINT flags, ID3D11DeviceContext2** context) {
  if (!context) {
    return mDevice->CreateDeferredContext(flags, nullptr);
  }
  DeviceContext* wrapper {};
  const auto hr = WrapDeferredContext(flags, &wrapper);
  *context = wrapper;
  return hr;
}

void STDMETHODCALLTYPE Device::GetResourceTiling(
  ID3D11Resource* resource,
  UINT* tileCount,
  D3D11_PACKED_MIP_DESC* mipDesc,
  D3D11_TILE_SHAPE* tileShape,
  UINT* subresourceTilingCount,
  UINT firstSubresourceTiling,
  D3D11_SUBRESOURCE_TILING* subresourceTiling) {
  if (mDevice2) {
    // The inner device sees the unwrapped texture, never the wrapper.
    mDevice2->GetResourceTiling(
      Unwrap(resource),
      tileCount,
      mipDesc,
      tileShape,
      subresourceTilingCount,
      firstSubresourceTiling,
      subresourceTiling);
    return;
  }
  // Without tiled resources nothing is tiled.
  if (tileCount) {
    *tileCount = 0;
  }
  if (subresourceTilingCount) {
    *subresourceTilingCount = 0;
  }
}

HRESULT STDMETHODCALLTYPE Device::CheckMultisampleQualityLevels1(
  DXGI_FORMAT format,
  UINT sampleCount,
  UINT flags,
  UINT* levels) {
  if (mDevice2) {
    return mDevice2->CheckMultisampleQualityLevels1(
      format, sampleCount, flags, levels);
  }
  // Without Device2, a flags value of 0 is the only case the older CheckMultisampleQualityLevels
  // can answer, so any other value is refused.
  if (flags != 0) {
    return E_INVALIDARG;
  }
  return mDevice->CheckMultisampleQualityLevels(format, sampleCount, levels);
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture2D1(
  const D3D11_TEXTURE2D_DESC1* desc,
  const D3D11_SUBRESOURCE_DATA* initialData,
  ID3D11Texture2D1** texture) {
  if (!desc) {
    return E_INVALIDARG;
  }
  // Copies every field except TextureLayout, so the shared-texture checks and
  // SharedTexture::Create, which take the older description, can be used.
  const D3D11_TEXTURE2D_DESC plain {
    .Width = desc->Width,
    .Height = desc->Height,
    .MipLevels = desc->MipLevels,
    .ArraySize = desc->ArraySize,
    .Format = desc->Format,
    .SampleDesc = desc->SampleDesc,
    .Usage = desc->Usage,
    .BindFlags = desc->BindFlags,
    .CPUAccessFlags = desc->CPUAccessFlags,
    .MiscFlags = desc->MiscFlags,
  };
  if (!SharedTexture::IsShared(plain)) {
    // Non-shared textures need the inner Device3, which receives the full DESC1 including
    // TextureLayout.
    return mDevice3 ? mDevice3->CreateTexture2D1(desc, initialData, texture)
                    : E_NOTIMPL;
  }
  // The copy has no layout field, so a shared texture is made only when no particular layout was
  // asked for.
  if (desc->TextureLayout != D3D11_TEXTURE_LAYOUT_UNDEFINED) {
    return E_INVALIDARG;
  }
  if (!texture) {
    // As in CreateTexture2D, a null output pointer only validates the description.
    return SharedTexture::IsSupported(plain) ? S_FALSE : E_INVALIDARG;
  }
  *texture = nullptr;
  SharedTexture* shared {};
  const auto hr = SharedTexture::Create(this, plain, initialData, &shared);
  if (SUCCEEDED(hr)) {
    *texture = shared;
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture3D1(
  const D3D11_TEXTURE3D_DESC1* desc,
  const D3D11_SUBRESOURCE_DATA* initialData,
  ID3D11Texture3D1** texture) {
  return mDevice3 ? mDevice3->CreateTexture3D1(desc, initialData, texture)
                  : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Device::CreateRasterizerState2(
  const D3D11_RASTERIZER_DESC2* desc,
  ID3D11RasterizerState2** state) {
  return mDevice3 ? mDevice3->CreateRasterizerState2(desc, state) : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Device::CreateShaderResourceView1(
  ID3D11Resource* resource,
  const D3D11_SHADER_RESOURCE_VIEW_DESC1* desc,
  ID3D11ShaderResourceView1** view) {
  // Read-only views only unwrap the texture. Unlike the writing views below, they do not mark it.
  return mDevice3
    ? mDevice3->CreateShaderResourceView1(Unwrap(resource), desc, view)
    : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Device::CreateUnorderedAccessView1(
  ID3D11Resource* resource,
  const D3D11_UNORDERED_ACCESS_VIEW_DESC1* desc,
  ID3D11UnorderedAccessView1** view) {
  if (!mDevice3) {
    return E_NOTIMPL;
  }
  return mDevice3->CreateUnorderedAccessView1(
    UnwrapForWritingView(resource, view), desc, view);
}

HRESULT STDMETHODCALLTYPE Device::CreateRenderTargetView1(
  ID3D11Resource* resource,
  const D3D11_RENDER_TARGET_VIEW_DESC1* desc,
  ID3D11RenderTargetView1** view) {
  if (!mDevice3) {
    return E_NOTIMPL;
  }
  return mDevice3->CreateRenderTargetView1(
    UnwrapForWritingView(resource, view), desc, view);
}

HRESULT STDMETHODCALLTYPE
Device::CreateQuery1(const D3D11_QUERY_DESC1* desc, ID3D11Query1** query) {
  return mDevice3 ? mDevice3->CreateQuery1(desc, query) : E_NOTIMPL;
}

void STDMETHODCALLTYPE
Device::GetImmediateContext3(ID3D11DeviceContext3** context) {
  *context = mImmediateContext.get();
  (*context)->AddRef();
}

HRESULT STDMETHODCALLTYPE
Device::CreateDeferredContext3(UINT flags, ID3D11DeviceContext3** context) {
  if (!context) {
    return mDevice->CreateDeferredContext(flags, nullptr);
  }
  DeviceContext* wrapper {};
  const auto hr = WrapDeferredContext(flags, &wrapper);
  *context = wrapper;
  return hr;
}

void STDMETHODCALLTYPE Device::WriteToSubresource(
  ID3D11Resource* resource,
  UINT subresource,
  const D3D11_BOX* box,
  const void* data,
  UINT rowPitch,
  UINT depthPitch) {
  // With Device3 the write reaches the inner texture of a shared one. Without Device3 nothing is
  // written.
  if (mDevice3) {
    mDevice3->WriteToSubresource(
      Unwrap(resource), subresource, box, data, rowPitch, depthPitch);
  }
}

void STDMETHODCALLTYPE Device::ReadFromSubresource(
  void* data,
  UINT rowPitch,
  UINT depthPitch,
  ID3D11Resource* resource,
  UINT subresource,
  const D3D11_BOX* box) {
  if (mDevice3) {
    mDevice3->ReadFromSubresource(
      data, rowPitch, depthPitch, Unwrap(resource), subresource, box);
  }
}

HRESULT STDMETHODCALLTYPE
Device::RegisterDeviceRemovedEvent(HANDLE event, DWORD* cookie) {
  // Device-removed notification exists only when the inner device offers ID3D11Device4.
  return mDevice4 ? mDevice4->RegisterDeviceRemovedEvent(event, cookie)
                  : E_NOTIMPL;
}

void STDMETHODCALLTYPE Device::UnregisterDeviceRemoved(DWORD cookie) {
  if (mDevice4) {
    mDevice4->UnregisterDeviceRemoved(cookie);
  }
}

HRESULT STDMETHODCALLTYPE
Device::OpenSharedFence(HANDLE handle, REFIID riid, void** fence) {
  if (!fence) {
    return E_INVALIDARG;
  }
  *fence = nullptr;
  Fence* opened {};
  // Fences are always this wrapper's own Fence objects, opened from the NT handle, never objects
  // of the inner device.
  const auto hr = Fence::Open(this, handle, &opened);
  if (FAILED(hr)) {
    return hr;
  }
  return QueryAndRelease(opened, riid, fence);
}

HRESULT STDMETHODCALLTYPE Device::CreateFence(
  UINT64 initialValue,
  D3D11_FENCE_FLAG flags,
  REFIID riid,
  void** fence) {
  if (!fence) {
    return E_INVALIDARG;
  }
  *fence = nullptr;
  Fence* created {};
  // initialValue and flags go straight to Fence::Create, and the fence is tied to this device.
  const auto hr = Fence::Create(this, initialValue, flags, &created);
  if (FAILED(hr)) {
    return hr;
  }
  return QueryAndRelease(created, riid, fence);
}

}// namespace D3D11Compat
