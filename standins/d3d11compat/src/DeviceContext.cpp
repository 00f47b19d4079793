/*
 * Wraps an underlying ID3D11DeviceContext1, immediate or deferred, and passes most calls straight
 * through; the work is concentrated in three places. First, resources given to copy, update,
 * resolve, map, tile and LOD calls are unwrapped from this layer's shared textures to their inner
 * textures. A shared texture used as a destination is also marked written, so the device can find
 * it when publishing. Second, Signal and Wait implement ID3D11DeviceContext4 fences on the
 * immediate context only: Signal publishes written textures before it sets the value, and Wait
 * imports at once or queues the wait for SettlePendingWaits. Third, optional interfaces are probed
 * once in the constructor, and each use falls back when they are absent.
 */
#include "DeviceContext.h"

#include <new>
#include <utility>

#include "Device.h"
#include "Fence.h"
#include "SharedTexture.h"

namespace D3D11Compat {

// The immediate context starts at zero references because the device owns it through a unique_ptr
// for the device's whole life. A deferred context starts with its creator's one reference and
// keeps the device alive by an AddRef that the destructor undoes.
DeviceContext::DeviceContext(
  Device* device,
  Microsoft::WRL::ComPtr<ID3D11DeviceContext1> context,
  bool immediate) noexcept
  : mRefCount(immediate ? 0 : 1),
    mDevice(device),
    mImmediate(immediate),
    mContext(std::move(context)) {
  // Each As leaves its pointer null when the underlying context lacks that interface, following
  // the QueryInterface rule. The methods below test mContext2, mContext3 and mAnnotation and fall
  // back or return E_NOTIMPL.
  mContext.As(&mContext2);
  mContext.As(&mContext3);
  // Used only where mContext2 is missing, to keep markers and events working on an older context.
  mContext.As(&mAnnotation);
  if (!mImmediate) {
    mDevice->AddRef();
  }
}

// Only a deferred context holds a device reference for its lifetime. The immediate context's
// device reference is dropped in Release when its count reaches zero.
DeviceContext::~DeviceContext() {
  if (!mImmediate) {
    mDevice->Release();
  }
}

// Every context interface version up to 4, plus IUnknown and ID3D11DeviceChild, is answered with
// this wrapper through one cast, so all of them give the same pointer. Any other IID goes to the
// underlying context, and what comes back is that context's object, not this wrapper.
HRESULT STDMETHODCALLTYPE
DeviceContext::QueryInterface(REFIID riid, void** object) {
  if (!object) {
    return E_POINTER;
  }
  if (
    riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild)
    || riid == __uuidof(ID3D11DeviceContext)
    || riid == __uuidof(ID3D11DeviceContext1)
    || riid == __uuidof(ID3D11DeviceContext2)
    || riid == __uuidof(ID3D11DeviceContext3)
    || riid == __uuidof(ID3D11DeviceContext4)) {
    *object = static_cast<ID3D11DeviceContext4*>(this);
    AddRef();
    return S_OK;
  }
  return mContext->QueryInterface(riid, object);
}

// For the immediate context, only the step from 0 to 1 takes a device reference, so an application
// holding just the context keeps the device alive. Example: a count of 0 becomes 1 and the device
// gains one reference; a second AddRef makes 2 and leaves the device alone.
ULONG STDMETHODCALLTYPE DeviceContext::AddRef() {
  const auto count = ++mRefCount;
  if (mImmediate && count == 1) {
    mDevice->AddRef();
  }
  return count;
}

// Mirrors AddRef. A deferred context deletes itself at zero, while the immediate context is never
// deleted here: reaching zero only returns the device reference taken at the step from 0 to 1.
ULONG STDMETHODCALLTYPE DeviceContext::Release() {
  const auto count = --mRefCount;
  if (count == 0) {
    // Releasing the device may delete the immediate context: nothing of
    // this object is touched afterwards.
    if (mImmediate) {
      mDevice->Release();
    } else {
      delete this;
    }
  }
  return count;
}

// Resources that FromInterface does not recognise as shared textures pass through unchanged. Used
// for sources and for calls that leave contents as they are, so no written mark is set.
ID3D11Resource* DeviceContext::Unwrap(ID3D11Resource* resource) noexcept {
  const auto shared = SharedTexture::FromInterface(resource);
  return shared ? shared->Inner() : resource;
}

// Used for destinations. Besides unwrapping, it records on the shared texture that its contents
// change, which is how PublishWrittenTextures later knows what to send out.
ID3D11Resource* DeviceContext::UnwrapWritten(
  ID3D11Resource* resource) noexcept {
  const auto shared = SharedTexture::FromInterface(resource);
  if (!shared) {
    return resource;
  }
  // A command list may run any time later, or never.
  if (mImmediate) {
    shared->MarkWritten();
  } else {
    shared->MarkAlwaysWritten();
  }
  return shared->Inner();
}

// Blocks on each queued wait in the order Wait queued them, reusing the one auto-reset event, then
// imports published textures once for the whole batch. Example: queued waits (A,5) and (B,7) block
// until A reaches 5, then until B reaches 7, and only then import.
void DeviceContext::SettlePendingWaits() noexcept {
  for (const auto& wait: mPendingWaits) {
    wait.mFence->WaitForValue(wait.mValue, mWaitEvent.get());
  }
  // Keeps the capacity: no allocation for later waits.
  mPendingWaits.clear();
  mDevice->ImportPublishedTextures();
}

// Hands out the Device wrapper rather than the underlying device, with one added reference that
// the caller must release.
void STDMETHODCALLTYPE DeviceContext::GetDevice(ID3D11Device** device) {
  *device = mDevice;
  mDevice->AddRef();
}

// The inner texture is what gets mapped, so the matching Unmap must be given the same wrapper in
// order to unwrap to the same texture.
HRESULT STDMETHODCALLTYPE DeviceContext::Map(
  ID3D11Resource* resource,
  UINT subresource,
  D3D11_MAP mapType,
  UINT mapFlags,
  D3D11_MAPPED_SUBRESOURCE* mappedResource) {
  Settle();
  return mContext->Map(
    Unwrap(resource), subresource, mapType, mapFlags, mappedResource);
}

void STDMETHODCALLTYPE
DeviceContext::Unmap(ID3D11Resource* resource, UINT subresource) {
  mContext->Unmap(Unwrap(resource), subresource);
}

// The destination goes through UnwrapWritten and the source through Unwrap, because only the
// destination's contents change. The copy-like calls below follow the same split.
void STDMETHODCALLTYPE DeviceContext::CopySubresourceRegion(
  ID3D11Resource* dstResource,
  UINT dstSubresource,
  UINT dstX,
  UINT dstY,
  UINT dstZ,
  ID3D11Resource* srcResource,
  UINT srcSubresource,
  const D3D11_BOX* srcBox) {
  Settle();
  mContext->CopySubresourceRegion(
    UnwrapWritten(dstResource),
    dstSubresource,
    dstX,
    dstY,
    dstZ,
    Unwrap(srcResource),
    srcSubresource,
    srcBox);
}

void STDMETHODCALLTYPE DeviceContext::CopyResource(
  ID3D11Resource* dstResource,
  ID3D11Resource* srcResource) {
  Settle();
  mContext->CopyResource(UnwrapWritten(dstResource), Unwrap(srcResource));
}

// CPU data lands in the destination, so an update counts as a write just like a GPU copy.
void STDMETHODCALLTYPE DeviceContext::UpdateSubresource(
  ID3D11Resource* dstResource,
  UINT dstSubresource,
  const D3D11_BOX* dstBox,
  const void* srcData,
  UINT srcRowPitch,
  UINT srcDepthPitch) {
  Settle();
  mContext->UpdateSubresource(
    UnwrapWritten(dstResource),
    dstSubresource,
    dstBox,
    srcData,
    srcRowPitch,
    srcDepthPitch);
}

// The clamp is set on the inner texture, the only resource the underlying context knows; reading
// it back unwraps the same way.
void STDMETHODCALLTYPE
DeviceContext::SetResourceMinLOD(ID3D11Resource* resource, FLOAT minLOD) {
  mContext->SetResourceMinLOD(Unwrap(resource), minLOD);
}

FLOAT STDMETHODCALLTYPE
DeviceContext::GetResourceMinLOD(ID3D11Resource* resource) {
  return mContext->GetResourceMinLOD(Unwrap(resource));
}

// A resolve writes its destination, so the destination is marked like a copy's.
void STDMETHODCALLTYPE DeviceContext::ResolveSubresource(
  ID3D11Resource* dstResource,
  UINT dstSubresource,
  ID3D11Resource* srcResource,
  UINT srcSubresource,
  DXGI_FORMAT format) {
  Settle();
  mContext->ResolveSubresource(
    UnwrapWritten(dstResource),
    dstSubresource,
    Unwrap(srcResource),
    srcSubresource,
    format);
}

// A command list recorded on a deferred context already marked its shared destinations with
// MarkAlwaysWritten during recording, so nothing more is marked when it executes here.
void STDMETHODCALLTYPE DeviceContext::ExecuteCommandList(
  ID3D11CommandList* commandList,
  WINBOOL restoreContextState) {
  Settle();
  mContext->ExecuteCommandList(commandList, restoreContextState);
}

void STDMETHODCALLTYPE DeviceContext::CopySubresourceRegion1(
  ID3D11Resource* dstResource,
  UINT dstSubresource,
  UINT dstX,
  UINT dstY,
  UINT dstZ,
  ID3D11Resource* srcResource,
  UINT srcSubresource,
  const D3D11_BOX* srcBox,
  UINT copyFlags) {
  Settle();
  mContext->CopySubresourceRegion1(
    UnwrapWritten(dstResource),
    dstSubresource,
    dstX,
    dstY,
    dstZ,
    Unwrap(srcResource),
    srcSubresource,
    srcBox,
    copyFlags);
}

void STDMETHODCALLTYPE DeviceContext::UpdateSubresource1(
  ID3D11Resource* dstResource,
  UINT dstSubresource,
  const D3D11_BOX* dstBox,
  const void* srcData,
  UINT srcRowPitch,
  UINT srcDepthPitch,
  UINT copyFlags) {
  Settle();
  mContext->UpdateSubresource1(
    UnwrapWritten(dstResource),
    dstSubresource,
    dstBox,
    srcData,
    srcRowPitch,
    srcDepthPitch,
    copyFlags);
}

// Discarding unwraps its resource but neither settles nor marks the texture written.
void STDMETHODCALLTYPE
DeviceContext::DiscardResource(ID3D11Resource* resource) {
  mContext->DiscardResource(Unwrap(resource));
}

// Tile calls need ID3D11DeviceContext2. Without it, the calls that return an HRESULT report
// E_NOTIMPL, while CopyTiles and UpdateTiles, which return nothing, do nothing.
HRESULT STDMETHODCALLTYPE DeviceContext::UpdateTileMappings(
  ID3D11Resource* resource,
  UINT regionCount,
  const D3D11_TILED_RESOURCE_COORDINATE* regionStartCoordinates,
  const D3D11_TILE_REGION_SIZE* regionSizes,
  ID3D11Buffer* pool,
  UINT rangeCount,
  const UINT* rangeFlags,
  const UINT* poolStartOffsets,
  const UINT* rangeTileCounts,
  UINT flags) {
  if (!mContext2) {
    return E_NOTIMPL;
  }
  return mContext2->UpdateTileMappings(
    Unwrap(resource),
    regionCount,
    regionStartCoordinates,
    regionSizes,
    pool,
    rangeCount,
    rangeFlags,
    poolStartOffsets,
    rangeTileCounts,
    flags);
}

HRESULT STDMETHODCALLTYPE DeviceContext::CopyTileMappings(
  ID3D11Resource* dstResource,
  const D3D11_TILED_RESOURCE_COORDINATE* dstStartCoordinate,
  ID3D11Resource* srcResource,
  const D3D11_TILED_RESOURCE_COORDINATE* srcStartCoordinate,
  const D3D11_TILE_REGION_SIZE* regionSize,
  UINT flags) {
  if (!mContext2) {
    return E_NOTIMPL;
  }
  return mContext2->CopyTileMappings(
    Unwrap(dstResource),
    dstStartCoordinate,
    Unwrap(srcResource),
    srcStartCoordinate,
    regionSize,
    flags);
}

void STDMETHODCALLTYPE DeviceContext::CopyTiles(
  ID3D11Resource* resource,
  const D3D11_TILED_RESOURCE_COORDINATE* startCoordinate,
  const D3D11_TILE_REGION_SIZE* size,
  ID3D11Buffer* buffer,
  UINT64 startOffset,
  UINT flags) {
  // Settle runs even when mContext2 is absent and the copy itself is then skipped.
  Settle();
  if (mContext2) {
    mContext2->CopyTiles(
      Unwrap(resource), startCoordinate, size, buffer, startOffset, flags);
  }
}

void STDMETHODCALLTYPE DeviceContext::UpdateTiles(
  ID3D11Resource* dstResource,
  const D3D11_TILED_RESOURCE_COORDINATE* dstStartCoordinate,
  const D3D11_TILE_REGION_SIZE* dstRegionSize,
  const void* srcData,
  UINT flags) {
  Settle();
  if (mContext2) {
    mContext2->UpdateTiles(
      Unwrap(dstResource), dstStartCoordinate, dstRegionSize, srcData, flags);
  }
}

// The pool is a buffer and never a shared texture, so it passes unchanged.
HRESULT STDMETHODCALLTYPE
DeviceContext::ResizeTilePool(ID3D11Buffer* pool, UINT64 size) {
  return mContext2 ? mContext2->ResizeTilePool(pool, size) : E_NOTIMPL;
}

// Barrier arguments are device children, which may be views or resources. The lambda swaps in the
// inner texture only for children that FromInterface recognises as shared textures and passes the
// rest as given.
void STDMETHODCALLTYPE DeviceContext::TiledResourceBarrier(
  ID3D11DeviceChild* beforeBarrier,
  ID3D11DeviceChild* afterBarrier) {
  if (!mContext2) {
    return;
  }
  const auto inner = [](ID3D11DeviceChild* child) -> ID3D11DeviceChild* {
    const auto shared = SharedTexture::FromInterface(child);
    return shared ? shared->Inner() : child;
  };
  mContext2->TiledResourceBarrier(inner(beforeBarrier), inner(afterBarrier));
}

// Falls back to the annotation interface's status, and to FALSE when the context offers neither
// interface.
WINBOOL STDMETHODCALLTYPE DeviceContext::IsAnnotationEnabled() {
  if (mContext2) {
    return mContext2->IsAnnotationEnabled();
  }
  return mAnnotation ? mAnnotation->GetStatus() : FALSE;
}

// Without context version 2 the integer payload is dropped and only the label reaches the
// annotation interface. BeginEventInt below does the same.
void STDMETHODCALLTYPE
DeviceContext::SetMarkerInt(const WCHAR* label, int data) {
  if (mContext2) {
    mContext2->SetMarkerInt(label, data);
  } else if (mAnnotation) {
    mAnnotation->SetMarker(label);
  }
}

void STDMETHODCALLTYPE
DeviceContext::BeginEventInt(const WCHAR* label, int data) {
  if (mContext2) {
    mContext2->BeginEventInt(label, data);
  } else if (mAnnotation) {
    mAnnotation->BeginEvent(label);
  }
}

void STDMETHODCALLTYPE DeviceContext::EndEvent() {
  if (mContext2) {
    mContext2->EndEvent();
  } else if (mAnnotation) {
    mAnnotation->EndEvent();
  }
}

// Without context version 3 the type argument is ignored, and the event is set as soon as Flush
// returns, not when the GPU finishes the work.
void STDMETHODCALLTYPE
DeviceContext::Flush1(D3D11_CONTEXT_TYPE type, HANDLE event) {
  Settle();
  if (mContext3) {
    mContext3->Flush1(type, event);
    return;
  }
  mContext->Flush();
  if (event) {
    SetEvent(event);
  }
}

void STDMETHODCALLTYPE
DeviceContext::SetHardwareProtectionState(WINBOOL enable) {
  if (mContext3) {
    mContext3->SetHardwareProtectionState(enable);
  }
}

// Reports FALSE when context version 3 is absent, which matches SetHardwareProtectionState doing
// nothing in that case.
void STDMETHODCALLTYPE
DeviceContext::GetHardwareProtectionState(WINBOOL* enable) {
  if (mContext3) {
    mContext3->GetHardwareProtectionState(enable);
  } else {
    *enable = FALSE;
  }
}

// Fences work on the immediate context only: a deferred context gets DXGI_ERROR_INVALID_CALL. A
// fence that FromInterface does not recognise as this layer's gets E_INVALIDARG.
HRESULT STDMETHODCALLTYPE
DeviceContext::Signal(ID3D11Fence* fence, UINT64 value) {
  if (!mImmediate) {
    return DXGI_ERROR_INVALID_CALL;
  }
  const auto implementation = Fence::FromInterface(fence);
  if (!implementation) {
    return E_INVALIDARG;
  }
  Settle();
  // The contents go out before the value, so a device that sees the value
  // finds them.
  const auto hr = mDevice->PublishWrittenTextures();
  // If publishing fails, the fence value is left as it was, so no device sees a value whose
  // contents were never published.
  if (FAILED(hr)) {
    return hr;
  }
  implementation->SetValue(value);
  return S_OK;
}

// Applies the same checks as Signal. The CPU does not block here: an unreached value is queued for
// SettlePendingWaits, and the call returns S_OK at once.
HRESULT STDMETHODCALLTYPE
DeviceContext::Wait(ID3D11Fence* fence, UINT64 value) {
  if (!mImmediate) {
    return DXGI_ERROR_INVALID_CALL;
  }
  const auto implementation = Fence::FromInterface(fence);
  if (!implementation) {
    return E_INVALIDARG;
  }
  // The fast path is taken only when nothing is queued. A reached value that sits behind an
  // earlier pending wait must still queue, or its import would run before the earlier fence is
  // reached. Example: with (A,5) pending, Wait(B,3) while B is already at 4 still queues (B,3).
  if (mPendingWaits.empty() && implementation->GetCompletedValue() >= value) {
    return mDevice->ImportPublishedTextures();
  }
  // One event is created on first need and then reused for every queued wait. The two FALSE
  // arguments make it auto-reset and start unsignalled, so each WaitForValue begins from an
  // unsignalled event.
  if (!mWaitEvent) {
    mWaitEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!mWaitEvent) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
  }
  // push_back may throw, and the exception is turned into E_OUTOFMEMORY so it never leaves this
  // COM method. On failure nothing is queued.
  try {
    mPendingWaits.push_back({implementation, value});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// What follows goes straight to the underlying context.

HRESULT STDMETHODCALLTYPE
DeviceContext::GetPrivateData(REFGUID guid, UINT* dataSize, void* data) {
  return mContext->GetPrivateData(guid, dataSize, data);
}

HRESULT STDMETHODCALLTYPE
DeviceContext::SetPrivateData(REFGUID guid, UINT dataSize, const void* data) {
  return mContext->SetPrivateData(guid, dataSize, data);
}

HRESULT STDMETHODCALLTYPE
DeviceContext::SetPrivateDataInterface(REFGUID guid, const IUnknown* data) {
  return mContext->SetPrivateDataInterface(guid, data);
}

// Binding calls such as this one pass their arguments as given: only ID3D11Resource arguments are
// unwrapped in this file, never views, buffers or state objects.
void STDMETHODCALLTYPE DeviceContext::VSSetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers) {
  mContext->VSSetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::PSSetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView* const* shaderResourceViews) {
  mContext->PSSetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::PSSetShader(
  ID3D11PixelShader* pixelShader,
  ID3D11ClassInstance* const* classInstances,
  UINT numClassInstances) {
  mContext->PSSetShader(pixelShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::PSSetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState* const* samplers) {
  mContext->PSSetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::VSSetShader(
  ID3D11VertexShader* vertexShader,
  ID3D11ClassInstance* const* classInstances,
  UINT numClassInstances) {
  mContext->VSSetShader(vertexShader, classInstances, numClassInstances);
}

// Draws, dispatches, clears, copies, End and the flushes call Settle before reaching the
// underlying context. Binds, getters and Begin go straight through without it.
void STDMETHODCALLTYPE DeviceContext::DrawIndexed(
  UINT indexCount,
  UINT startIndexLocation,
  INT baseVertexLocation) {
  Settle();
  mContext->DrawIndexed(indexCount, startIndexLocation, baseVertexLocation);
}

void STDMETHODCALLTYPE
DeviceContext::Draw(UINT vertexCount, UINT startVertexLocation) {
  Settle();
  mContext->Draw(vertexCount, startVertexLocation);
}

void STDMETHODCALLTYPE DeviceContext::PSSetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers) {
  mContext->PSSetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE
DeviceContext::IASetInputLayout(ID3D11InputLayout* inputLayout) {
  mContext->IASetInputLayout(inputLayout);
}

void STDMETHODCALLTYPE DeviceContext::IASetVertexBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* vertexBuffers,
  const UINT* strides,
  const UINT* offsets) {
  mContext->IASetVertexBuffers(
    startSlot, numBuffers, vertexBuffers, strides, offsets);
}

void STDMETHODCALLTYPE DeviceContext::IASetIndexBuffer(
  ID3D11Buffer* indexBuffer,
  DXGI_FORMAT format,
  UINT offset) {
  mContext->IASetIndexBuffer(indexBuffer, format, offset);
}

void STDMETHODCALLTYPE DeviceContext::DrawIndexedInstanced(
  UINT indexCountPerInstance,
  UINT instanceCount,
  UINT startIndexLocation,
  INT baseVertexLocation,
  UINT startInstanceLocation) {
  Settle();
  mContext->DrawIndexedInstanced(
    indexCountPerInstance,
    instanceCount,
    startIndexLocation,
    baseVertexLocation,
    startInstanceLocation);
}

void STDMETHODCALLTYPE DeviceContext::DrawInstanced(
  UINT vertexCountPerInstance,
  UINT instanceCount,
  UINT startVertexLocation,
  UINT startInstanceLocation) {
  Settle();
  mContext->DrawInstanced(
    vertexCountPerInstance,
    instanceCount,
    startVertexLocation,
    startInstanceLocation);
}

void STDMETHODCALLTYPE DeviceContext::GSSetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers) {
  mContext->GSSetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::GSSetShader(
  ID3D11GeometryShader* shader,
  ID3D11ClassInstance* const* classInstances,
  UINT numClassInstances) {
  mContext->GSSetShader(shader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE
DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  mContext->IASetPrimitiveTopology(topology);
}

void STDMETHODCALLTYPE DeviceContext::VSSetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView* const* shaderResourceViews) {
  mContext->VSSetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::VSSetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState* const* samplers) {
  mContext->VSSetSamplers(startSlot, numSamplers, samplers);
}

// Begin goes straight through, while End settles first, so the query's end point is recorded after
// Settle.
void STDMETHODCALLTYPE DeviceContext::Begin(ID3D11Asynchronous* async) {
  mContext->Begin(async);
}

void STDMETHODCALLTYPE DeviceContext::End(ID3D11Asynchronous* async) {
  Settle();
  mContext->End(async);
}

HRESULT STDMETHODCALLTYPE DeviceContext::GetData(
  ID3D11Asynchronous* async,
  void* data,
  UINT dataSize,
  UINT getDataFlags) {
  return mContext->GetData(async, data, dataSize, getDataFlags);
}

void STDMETHODCALLTYPE DeviceContext::SetPredication(
  ID3D11Predicate* predicate,
  WINBOOL predicateValue) {
  mContext->SetPredication(predicate, predicateValue);
}

void STDMETHODCALLTYPE DeviceContext::GSSetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView* const* shaderResourceViews) {
  mContext->GSSetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::GSSetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState* const* samplers) {
  mContext->GSSetSamplers(startSlot, numSamplers, samplers);
}

// Render target and depth views are passed unchanged. Writes through them do not mark a shared
// texture written here; only the copy-like calls above set that mark.
void STDMETHODCALLTYPE DeviceContext::OMSetRenderTargets(
  UINT numViews,
  ID3D11RenderTargetView* const* renderTargetViews,
  ID3D11DepthStencilView* depthStencilView) {
  mContext->OMSetRenderTargets(numViews, renderTargetViews, depthStencilView);
}

void STDMETHODCALLTYPE DeviceContext::OMSetRenderTargetsAndUnorderedAccessViews(
  UINT numRTVs,
  ID3D11RenderTargetView* const* renderTargetViews,
  ID3D11DepthStencilView* depthStencilView,
  UINT uavStartSlot,
  UINT numUAVs,
  ID3D11UnorderedAccessView* const* unorderedAccessViews,
  const UINT* uavInitialCounts) {
  mContext->OMSetRenderTargetsAndUnorderedAccessViews(
    numRTVs,
    renderTargetViews,
    depthStencilView,
    uavStartSlot,
    numUAVs,
    unorderedAccessViews,
    uavInitialCounts);
}

void STDMETHODCALLTYPE DeviceContext::OMSetBlendState(
  ID3D11BlendState* blendState,
  const FLOAT blendFactor[4],
  UINT sampleMask) {
  mContext->OMSetBlendState(blendState, blendFactor, sampleMask);
}

void STDMETHODCALLTYPE DeviceContext::OMSetDepthStencilState(
  ID3D11DepthStencilState* depthStencilState,
  UINT stencilRef) {
  mContext->OMSetDepthStencilState(depthStencilState, stencilRef);
}

void STDMETHODCALLTYPE DeviceContext::SOSetTargets(
  UINT numBuffers,
  ID3D11Buffer* const* soTargets,
  const UINT* offsets) {
  mContext->SOSetTargets(numBuffers, soTargets, offsets);
}

// Settles before recording, like the other draws.
void STDMETHODCALLTYPE DeviceContext::DrawAuto() {
  Settle();
  mContext->DrawAuto();
}

void STDMETHODCALLTYPE DeviceContext::DrawIndexedInstancedIndirect(
  ID3D11Buffer* bufferForArgs,
  UINT alignedByteOffsetForArgs) {
  Settle();
  mContext->DrawIndexedInstancedIndirect(
    bufferForArgs, alignedByteOffsetForArgs);
}

void STDMETHODCALLTYPE DeviceContext::DrawInstancedIndirect(
  ID3D11Buffer* bufferForArgs,
  UINT alignedByteOffsetForArgs) {
  Settle();
  mContext->DrawInstancedIndirect(bufferForArgs, alignedByteOffsetForArgs);
}

// Compute dispatches settle like draws, and so does their indirect form below.
void STDMETHODCALLTYPE DeviceContext::Dispatch(
  UINT threadGroupCountX,
  UINT threadGroupCountY,
  UINT threadGroupCountZ) {
  Settle();
  mContext->Dispatch(threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void STDMETHODCALLTYPE DeviceContext::DispatchIndirect(
  ID3D11Buffer* bufferForArgs,
  UINT alignedByteOffsetForArgs) {
  Settle();
  mContext->DispatchIndirect(bufferForArgs, alignedByteOffsetForArgs);
}

void STDMETHODCALLTYPE
DeviceContext::RSSetState(ID3D11RasterizerState* rasterizerState) {
  mContext->RSSetState(rasterizerState);
}

void STDMETHODCALLTYPE DeviceContext::RSSetViewports(
  UINT numViewports,
  const D3D11_VIEWPORT* viewports) {
  mContext->RSSetViewports(numViewports, viewports);
}

void STDMETHODCALLTYPE
DeviceContext::RSSetScissorRects(UINT numRects, const D3D11_RECT* rects) {
  mContext->RSSetScissorRects(numRects, rects);
}

// Settles first because the structure count is written into a buffer on the GPU.
void STDMETHODCALLTYPE DeviceContext::CopyStructureCount(
  ID3D11Buffer* dstBuffer,
  UINT dstAlignedByteOffset,
  ID3D11UnorderedAccessView* srcView) {
  Settle();
  mContext->CopyStructureCount(dstBuffer, dstAlignedByteOffset, srcView);
}

// Clears settle first. The view is passed unchanged.
void STDMETHODCALLTYPE DeviceContext::ClearRenderTargetView(
  ID3D11RenderTargetView* renderTargetView,
  const FLOAT colorRGBA[4]) {
  Settle();
  mContext->ClearRenderTargetView(renderTargetView, colorRGBA);
}

void STDMETHODCALLTYPE DeviceContext::ClearUnorderedAccessViewUint(
  ID3D11UnorderedAccessView* unorderedAccessView,
  const UINT values[4]) {
  Settle();
  mContext->ClearUnorderedAccessViewUint(unorderedAccessView, values);
}

void STDMETHODCALLTYPE DeviceContext::ClearUnorderedAccessViewFloat(
  ID3D11UnorderedAccessView* unorderedAccessView,
  const FLOAT values[4]) {
  Settle();
  mContext->ClearUnorderedAccessViewFloat(unorderedAccessView, values);
}

void STDMETHODCALLTYPE DeviceContext::ClearDepthStencilView(
  ID3D11DepthStencilView* depthStencilView,
  UINT clearFlags,
  FLOAT depth,
  UINT8 stencil) {
  Settle();
  mContext->ClearDepthStencilView(depthStencilView, clearFlags, depth, stencil);
}

// Mip generation writes the texture behind the view and settles like the clears.
void STDMETHODCALLTYPE
DeviceContext::GenerateMips(ID3D11ShaderResourceView* shaderResourceView) {
  Settle();
  mContext->GenerateMips(shaderResourceView);
}

void STDMETHODCALLTYPE DeviceContext::HSSetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView* const* shaderResourceViews) {
  mContext->HSSetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::HSSetShader(
  ID3D11HullShader* hullShader,
  ID3D11ClassInstance* const* classInstances,
  UINT numClassInstances) {
  mContext->HSSetShader(hullShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::HSSetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState* const* samplers) {
  mContext->HSSetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::HSSetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers) {
  mContext->HSSetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::DSSetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView* const* shaderResourceViews) {
  mContext->DSSetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::DSSetShader(
  ID3D11DomainShader* domainShader,
  ID3D11ClassInstance* const* classInstances,
  UINT numClassInstances) {
  mContext->DSSetShader(domainShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::DSSetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState* const* samplers) {
  mContext->DSSetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::DSSetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers) {
  mContext->DSSetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::CSSetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView* const* shaderResourceViews) {
  mContext->CSSetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::CSSetUnorderedAccessViews(
  UINT startSlot,
  UINT numUAVs,
  ID3D11UnorderedAccessView* const* unorderedAccessViews,
  const UINT* uavInitialCounts) {
  mContext->CSSetUnorderedAccessViews(
    startSlot, numUAVs, unorderedAccessViews, uavInitialCounts);
}

void STDMETHODCALLTYPE DeviceContext::CSSetShader(
  ID3D11ComputeShader* computeShader,
  ID3D11ClassInstance* const* classInstances,
  UINT numClassInstances) {
  mContext->CSSetShader(computeShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::CSSetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState* const* samplers) {
  mContext->CSSetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::CSSetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers) {
  mContext->CSSetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

// Getters report what the underlying context holds, so they return the objects it was given, with
// whatever references the underlying call adds.
void STDMETHODCALLTYPE DeviceContext::VSGetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers) {
  mContext->VSGetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::PSGetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView** shaderResourceViews) {
  mContext->PSGetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::PSGetShader(
  ID3D11PixelShader** pixelShader,
  ID3D11ClassInstance** classInstances,
  UINT* numClassInstances) {
  mContext->PSGetShader(pixelShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::PSGetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState** samplers) {
  mContext->PSGetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::VSGetShader(
  ID3D11VertexShader** vertexShader,
  ID3D11ClassInstance** classInstances,
  UINT* numClassInstances) {
  mContext->VSGetShader(vertexShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::PSGetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers) {
  mContext->PSGetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE
DeviceContext::IAGetInputLayout(ID3D11InputLayout** inputLayout) {
  mContext->IAGetInputLayout(inputLayout);
}

void STDMETHODCALLTYPE DeviceContext::IAGetVertexBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** vertexBuffers,
  UINT* strides,
  UINT* offsets) {
  mContext->IAGetVertexBuffers(
    startSlot, numBuffers, vertexBuffers, strides, offsets);
}

void STDMETHODCALLTYPE DeviceContext::IAGetIndexBuffer(
  ID3D11Buffer** indexBuffer,
  DXGI_FORMAT* format,
  UINT* offset) {
  mContext->IAGetIndexBuffer(indexBuffer, format, offset);
}

void STDMETHODCALLTYPE DeviceContext::GSGetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers) {
  mContext->GSGetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::GSGetShader(
  ID3D11GeometryShader** geometryShader,
  ID3D11ClassInstance** classInstances,
  UINT* numClassInstances) {
  mContext->GSGetShader(geometryShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE
DeviceContext::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) {
  mContext->IAGetPrimitiveTopology(topology);
}

void STDMETHODCALLTYPE DeviceContext::VSGetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView** shaderResourceViews) {
  mContext->VSGetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::VSGetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState** samplers) {
  mContext->VSGetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::GetPredication(
  ID3D11Predicate** predicate,
  WINBOOL* predicateValue) {
  mContext->GetPredication(predicate, predicateValue);
}

void STDMETHODCALLTYPE DeviceContext::GSGetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView** shaderResourceViews) {
  mContext->GSGetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::GSGetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState** samplers) {
  mContext->GSGetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::OMGetRenderTargets(
  UINT numViews,
  ID3D11RenderTargetView** renderTargetViews,
  ID3D11DepthStencilView** depthStencilView) {
  mContext->OMGetRenderTargets(numViews, renderTargetViews, depthStencilView);
}

void STDMETHODCALLTYPE DeviceContext::OMGetRenderTargetsAndUnorderedAccessViews(
  UINT numRTVs,
  ID3D11RenderTargetView** renderTargetViews,
  ID3D11DepthStencilView** depthStencilView,
  UINT uavStartSlot,
  UINT numUAVs,
  ID3D11UnorderedAccessView** unorderedAccessViews) {
  mContext->OMGetRenderTargetsAndUnorderedAccessViews(
    numRTVs,
    renderTargetViews,
    depthStencilView,
    uavStartSlot,
    numUAVs,
    unorderedAccessViews);
}

void STDMETHODCALLTYPE DeviceContext::OMGetBlendState(
  ID3D11BlendState** blendState,
  FLOAT blendFactor[4],
  UINT* sampleMask) {
  mContext->OMGetBlendState(blendState, blendFactor, sampleMask);
}

void STDMETHODCALLTYPE DeviceContext::OMGetDepthStencilState(
  ID3D11DepthStencilState** depthStencilState,
  UINT* stencilRef) {
  mContext->OMGetDepthStencilState(depthStencilState, stencilRef);
}

void STDMETHODCALLTYPE
DeviceContext::SOGetTargets(UINT numBuffers, ID3D11Buffer** soTargets) {
  mContext->SOGetTargets(numBuffers, soTargets);
}

void STDMETHODCALLTYPE
DeviceContext::RSGetState(ID3D11RasterizerState** rasterizerState) {
  mContext->RSGetState(rasterizerState);
}

void STDMETHODCALLTYPE
DeviceContext::RSGetViewports(UINT* numViewports, D3D11_VIEWPORT* viewports) {
  mContext->RSGetViewports(numViewports, viewports);
}

void STDMETHODCALLTYPE
DeviceContext::RSGetScissorRects(UINT* numRects, D3D11_RECT* rects) {
  mContext->RSGetScissorRects(numRects, rects);
}

void STDMETHODCALLTYPE DeviceContext::HSGetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView** shaderResourceViews) {
  mContext->HSGetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::HSGetShader(
  ID3D11HullShader** hullShader,
  ID3D11ClassInstance** classInstances,
  UINT* numClassInstances) {
  mContext->HSGetShader(hullShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::HSGetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState** samplers) {
  mContext->HSGetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::HSGetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers) {
  mContext->HSGetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::DSGetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView** shaderResourceViews) {
  mContext->DSGetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::DSGetShader(
  ID3D11DomainShader** domainShader,
  ID3D11ClassInstance** classInstances,
  UINT* numClassInstances) {
  mContext->DSGetShader(domainShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::DSGetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState** samplers) {
  mContext->DSGetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::DSGetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers) {
  mContext->DSGetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

void STDMETHODCALLTYPE DeviceContext::CSGetShaderResources(
  UINT startSlot,
  UINT numViews,
  ID3D11ShaderResourceView** shaderResourceViews) {
  mContext->CSGetShaderResources(startSlot, numViews, shaderResourceViews);
}

void STDMETHODCALLTYPE DeviceContext::CSGetUnorderedAccessViews(
  UINT startSlot,
  UINT numUAVs,
  ID3D11UnorderedAccessView** unorderedAccessViews) {
  mContext->CSGetUnorderedAccessViews(startSlot, numUAVs, unorderedAccessViews);
}

void STDMETHODCALLTYPE DeviceContext::CSGetShader(
  ID3D11ComputeShader** computeShader,
  ID3D11ClassInstance** classInstances,
  UINT* numClassInstances) {
  mContext->CSGetShader(computeShader, classInstances, numClassInstances);
}

void STDMETHODCALLTYPE DeviceContext::CSGetSamplers(
  UINT startSlot,
  UINT numSamplers,
  ID3D11SamplerState** samplers) {
  mContext->CSGetSamplers(startSlot, numSamplers, samplers);
}

void STDMETHODCALLTYPE DeviceContext::CSGetConstantBuffers(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers) {
  mContext->CSGetConstantBuffers(startSlot, numBuffers, constantBuffers);
}

// Resets only the underlying context's bindings. Waits queued in mPendingWaits stay queued, and no
// Settle runs.
void STDMETHODCALLTYPE DeviceContext::ClearState() {
  mContext->ClearState();
}

// Settles before flushing, as Flush1 does on both of its paths.
void STDMETHODCALLTYPE DeviceContext::Flush() {
  Settle();
  mContext->Flush();
}

D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE DeviceContext::GetType() {
  return mContext->GetType();
}

UINT STDMETHODCALLTYPE DeviceContext::GetContextFlags() {
  return mContext->GetContextFlags();
}

// Shared destinations written during recording were already marked always-written by
// UnwrapWritten, so finishing the list needs no extra step here.
HRESULT STDMETHODCALLTYPE DeviceContext::FinishCommandList(
  WINBOOL restoreDeferredContextState,
  ID3D11CommandList** commandList) {
  return mContext->FinishCommandList(restoreDeferredContextState, commandList);
}

// View discards go straight through and neither settle nor unwrap.
void STDMETHODCALLTYPE DeviceContext::DiscardView(ID3D11View* resourceView) {
  mContext->DiscardView(resourceView);
}

// The ranged constant-buffer binds pass their offsets and counts as given, like the plain binds.
void STDMETHODCALLTYPE DeviceContext::VSSetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers,
  const UINT* firstConstant,
  const UINT* numConstants) {
  mContext->VSSetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::HSSetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers,
  const UINT* firstConstant,
  const UINT* numConstants) {
  mContext->HSSetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::DSSetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers,
  const UINT* firstConstant,
  const UINT* numConstants) {
  mContext->DSSetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::GSSetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers,
  const UINT* firstConstant,
  const UINT* numConstants) {
  mContext->GSSetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::PSSetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers,
  const UINT* firstConstant,
  const UINT* numConstants) {
  mContext->PSSetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::CSSetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer* const* constantBuffers,
  const UINT* firstConstant,
  const UINT* numConstants) {
  mContext->CSSetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::VSGetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers,
  UINT* firstConstant,
  UINT* numConstants) {
  mContext->VSGetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::HSGetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers,
  UINT* firstConstant,
  UINT* numConstants) {
  mContext->HSGetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::DSGetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers,
  UINT* firstConstant,
  UINT* numConstants) {
  mContext->DSGetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::GSGetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers,
  UINT* firstConstant,
  UINT* numConstants) {
  mContext->GSGetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::PSGetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers,
  UINT* firstConstant,
  UINT* numConstants) {
  mContext->PSGetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

void STDMETHODCALLTYPE DeviceContext::CSGetConstantBuffers1(
  UINT startSlot,
  UINT numBuffers,
  ID3D11Buffer** constantBuffers,
  UINT* firstConstant,
  UINT* numConstants) {
  mContext->CSGetConstantBuffers1(
    startSlot, numBuffers, constantBuffers, firstConstant, numConstants);
}

// The state swap goes straight through. This wrapper keeps no copy of the bindings that the swap
// replaces.
void STDMETHODCALLTYPE DeviceContext::SwapDeviceContextState(
  ID3DDeviceContextState* state,
  ID3DDeviceContextState** previousState) {
  mContext->SwapDeviceContextState(state, previousState);
}

// ClearView settles like the other clears and passes the view and rectangles as given.
void STDMETHODCALLTYPE DeviceContext::ClearView(
  ID3D11View* view,
  const FLOAT color[4],
  const D3D11_RECT* rect,
  UINT numRects) {
  Settle();
  mContext->ClearView(view, color, rect, numRects);
}

// Goes straight through like DiscardView, with no Settle.
void STDMETHODCALLTYPE DeviceContext::DiscardView1(
  ID3D11View* resourceView,
  const D3D11_RECT* rects,
  UINT numRects) {
  mContext->DiscardView1(resourceView, rects, numRects);
}

}// namespace D3D11Compat
