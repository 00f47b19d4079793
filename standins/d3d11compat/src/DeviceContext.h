/*
 * Declares the COM object that presents ID3D11DeviceContext4 while driving an
 * ID3D11DeviceContext1, overriding every method of the chain from ID3D11DeviceChild up to
 * ID3D11DeviceContext4. The state all methods share is a thread-safe reference count, the owning
 * Device, the immediate flag, and the wrapped context with its ID3D11DeviceContext2,
 * ID3D11DeviceContext3 and annotation interfaces. It also keeps a queue of pending fence waits and
 * one event handle. Resource arguments pass through Unwrap, or UnwrapWritten where the call writes
 * them, before reaching the wrapped context. The inline Settle drains the wait queue only when it
 * is non-empty, and the type is final and non-copyable.
 */
#pragma once

#include <d3d11_4.h>

#include <wil/resource.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace D3D11Compat {

// Only pointers to Device are stored here, so a forward declaration is enough for this header.
class Device;
// Fence appears only inside ComPtr, whose destructor needs the full type, so any code that
// destroys a PendingWait must see the definition of Fence.
class Fence;
class SharedTexture;

// ID3D11DeviceContext4 on top of a context that offers
// ID3D11DeviceContext1: the immediate context of a Device, or one of its
// deferred contexts. Every call goes to the underlying context, with the
// layer's shared textures replaced by their own textures; copies into a
// shared texture mark it for publishing, and Signal and Wait move shared
// textures' contents across devices.
class DeviceContext final : public ID3D11DeviceContext4 {
 public:
  // The immediate context lives as long as its device and holds a
  // reference to the device while anyone holds one to the context; a
  // deferred context holds a reference to its device and deletes itself.
  DeviceContext(
    Device* device,
    Microsoft::WRL::ComPtr<ID3D11DeviceContext1> context,
    bool immediate) noexcept;
  // Copying is refused because callers identify the object by its COM pointer; std::atomic and
  // wil::unique_handle members would block a copy anyway.
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;
  // Declared here and defined elsewhere so that destroying mPendingWaits, and with it each
  // ComPtr<Fence>, happens where Fence is a complete type.
  ~DeviceContext();

  // By the COM contract a successful call stores an AddRef'd pointer in object, and a failed one
  // stores null and returns E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  // Works on mRefCount, which is atomic, so AddRef and Release may race from different threads;
  // the returned count is by COM convention only a hint.
  ULONG STDMETHODCALLTYPE AddRef() override;
  // Returns the count after the decrement; what happens at zero depends on the immediate flag, as
  // the constructor comment sets out.
  ULONG STDMETHODCALLTYPE Release() override;

  // ID3D11DeviceChild
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
  // D3D11 private-data rule: with data null, dataSize receives the stored size, so a caller asks
  // once for the size and again for the bytes.
  HRESULT STDMETHODCALLTYPE
  GetPrivateData(REFGUID guid, UINT* dataSize, void* data) override;
  // A dataSize of zero with null data removes the entry stored under guid.
  HRESULT STDMETHODCALLTYPE
  SetPrivateData(REFGUID guid, UINT dataSize, const void* data) override;
  // Stores an interface under guid and, by the D3D11 rule, holds a reference to it until it is
  // replaced or the owner goes away.
  HRESULT STDMETHODCALLTYPE
  SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override;

  // ID3D11DeviceContext
  void STDMETHODCALLTYPE VSSetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers) override;
  // startSlot plus numViews must stay within D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT, which
  // is 128; for example slots 120 to 127 allow at most 8 views from slot 120.
  void STDMETHODCALLTYPE PSSetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView* const* shaderResourceViews) override;
  void STDMETHODCALLTYPE PSSetShader(
    ID3D11PixelShader* pixelShader,
    ID3D11ClassInstance* const* classInstances,
    UINT numClassInstances) override;
  void STDMETHODCALLTYPE PSSetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState* const* samplers) override;
  void STDMETHODCALLTYPE VSSetShader(
    ID3D11VertexShader* vertexShader,
    ID3D11ClassInstance* const* classInstances,
    UINT numClassInstances) override;
  // A draw is GPU work, so by the rule on Settle it must not run ahead of waits still queued in
  // mPendingWaits.
  void STDMETHODCALLTYPE DrawIndexed(
    UINT indexCount,
    UINT startIndexLocation,
    INT baseVertexLocation) override;
  void STDMETHODCALLTYPE
  Draw(UINT vertexCount, UINT startVertexLocation) override;
  // The map type decides whether the mapping writes the resource; on a deferred context D3D11
  // accepts only D3D11_MAP_WRITE_DISCARD and D3D11_MAP_WRITE_NO_OVERWRITE.
  HRESULT STDMETHODCALLTYPE Map(
    ID3D11Resource* resource,
    UINT subresource,
    D3D11_MAP mapType,
    UINT mapFlags,
    D3D11_MAPPED_SUBRESOURCE* mappedResource) override;
  // Must name the same resource and subresource a successful Map did; mappedResource pointers from
  // that Map are invalid afterwards.
  void STDMETHODCALLTYPE
  Unmap(ID3D11Resource* resource, UINT subresource) override;
  void STDMETHODCALLTYPE PSSetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers) override;
  void STDMETHODCALLTYPE
  IASetInputLayout(ID3D11InputLayout* inputLayout) override;
  void STDMETHODCALLTYPE IASetVertexBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* vertexBuffers,
    const UINT* strides,
    const UINT* offsets) override;
  void STDMETHODCALLTYPE IASetIndexBuffer(
    ID3D11Buffer* indexBuffer,
    DXGI_FORMAT format,
    UINT offset) override;
  void STDMETHODCALLTYPE DrawIndexedInstanced(
    UINT indexCountPerInstance,
    UINT instanceCount,
    UINT startIndexLocation,
    INT baseVertexLocation,
    UINT startInstanceLocation) override;
  void STDMETHODCALLTYPE DrawInstanced(
    UINT vertexCountPerInstance,
    UINT instanceCount,
    UINT startVertexLocation,
    UINT startInstanceLocation) override;
  void STDMETHODCALLTYPE GSSetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers) override;
  void STDMETHODCALLTYPE GSSetShader(
    ID3D11GeometryShader* shader,
    ID3D11ClassInstance* const* classInstances,
    UINT numClassInstances) override;
  void STDMETHODCALLTYPE
  IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void STDMETHODCALLTYPE VSSetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView* const* shaderResourceViews) override;
  void STDMETHODCALLTYPE VSSetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState* const* samplers) override;
  // Begin is only meaningful for queries that have a begin point, such as occlusion queries;
  // events and timestamps use End alone.
  void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* async) override;
  void STDMETHODCALLTYPE End(ID3D11Asynchronous* async) override;
  // D3D11 returns S_FALSE while the result is not ready; passing D3D11_ASYNC_GETDATA_DONOTFLUSH in
  // getDataFlags skips the flush D3D11 would otherwise do.
  HRESULT STDMETHODCALLTYPE GetData(
    ID3D11Asynchronous* async,
    void* data,
    UINT dataSize,
    UINT getDataFlags) override;
  void STDMETHODCALLTYPE
  SetPredication(ID3D11Predicate* predicate, WINBOOL predicateValue) override;
  void STDMETHODCALLTYPE GSSetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView* const* shaderResourceViews) override;
  void STDMETHODCALLTYPE GSSetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState* const* samplers) override;
  // Binding a resource as a render target is a write to it, unlike the shader-resource setters
  // above, which only read.
  void STDMETHODCALLTYPE OMSetRenderTargets(
    UINT numViews,
    ID3D11RenderTargetView* const* renderTargetViews,
    ID3D11DepthStencilView* depthStencilView) override;
  // D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL as numRTVs, or D3D11_KEEP_UNORDERED_ACCESS_VIEWS
  // as numUAVs, leaves that half of the bindings untouched; an initial count of -1 keeps a UAV's
  // current counter.
  void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(
    UINT numRTVs,
    ID3D11RenderTargetView* const* renderTargetViews,
    ID3D11DepthStencilView* depthStencilView,
    UINT uavStartSlot,
    UINT numUAVs,
    ID3D11UnorderedAccessView* const* unorderedAccessViews,
    const UINT* uavInitialCounts) override;
  // A null blendFactor stands for {1, 1, 1, 1} under D3D11 rules; sampleMask 0xffffffff enables
  // every sample.
  void STDMETHODCALLTYPE OMSetBlendState(
    ID3D11BlendState* blendState,
    const FLOAT blendFactor[4],
    UINT sampleMask) override;
  void STDMETHODCALLTYPE OMSetDepthStencilState(
    ID3D11DepthStencilState* depthStencilState,
    UINT stencilRef) override;
  // An offset of -1 in offsets makes stream output append after the data already in that buffer.
  void STDMETHODCALLTYPE SOSetTargets(
    UINT numBuffers,
    ID3D11Buffer* const* soTargets,
    const UINT* offsets) override;
  void STDMETHODCALLTYPE DrawAuto() override;
  void STDMETHODCALLTYPE DrawIndexedInstancedIndirect(
    ID3D11Buffer* bufferForArgs,
    UINT alignedByteOffsetForArgs) override;
  void STDMETHODCALLTYPE DrawInstancedIndirect(
    ID3D11Buffer* bufferForArgs,
    UINT alignedByteOffsetForArgs) override;
  // Each group count is limited to D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION, 65535, so
  // 65536 groups along X must be split into two dispatches.
  void STDMETHODCALLTYPE Dispatch(
    UINT threadGroupCountX,
    UINT threadGroupCountY,
    UINT threadGroupCountZ) override;
  void STDMETHODCALLTYPE DispatchIndirect(
    ID3D11Buffer* bufferForArgs,
    UINT alignedByteOffsetForArgs) override;
  void STDMETHODCALLTYPE
  RSSetState(ID3D11RasterizerState* rasterizerState) override;
  void STDMETHODCALLTYPE
  RSSetViewports(UINT numViewports, const D3D11_VIEWPORT* viewports) override;
  void STDMETHODCALLTYPE
  RSSetScissorRects(UINT numRects, const D3D11_RECT* rects) override;
  // dstResource is the one the call writes and srcResource is only read, which is the split Unwrap
  // and UnwrapWritten make between reading and writing a resource.
  void STDMETHODCALLTYPE CopySubresourceRegion(
    ID3D11Resource* dstResource,
    UINT dstSubresource,
    UINT dstX,
    UINT dstY,
    UINT dstZ,
    ID3D11Resource* srcResource,
    UINT srcSubresource,
    const D3D11_BOX* srcBox) override;
  // Both resources must match in type, dimensions and format family, and they must not be the same
  // resource.
  void STDMETHODCALLTYPE CopyResource(
    ID3D11Resource* dstResource,
    ID3D11Resource* srcResource) override;
  // A null dstBox means the whole subresource; srcRowPitch and srcDepthPitch are ignored for
  // dimensions the resource lacks, such as depth pitch on a 2D texture.
  void STDMETHODCALLTYPE UpdateSubresource(
    ID3D11Resource* dstResource,
    UINT dstSubresource,
    const D3D11_BOX* dstBox,
    const void* srcData,
    UINT srcRowPitch,
    UINT srcDepthPitch) override;
  // Writes the UAV's hidden counter into dstBuffer at an offset that must be a multiple of 4.
  void STDMETHODCALLTYPE CopyStructureCount(
    ID3D11Buffer* dstBuffer,
    UINT dstAlignedByteOffset,
    ID3D11UnorderedAccessView* srcView) override;
  // Writes the view's resource, so it belongs with the other calls that modify a resource rather
  // than read it.
  void STDMETHODCALLTYPE ClearRenderTargetView(
    ID3D11RenderTargetView* renderTargetView,
    const FLOAT colorRGBA[4]) override;
  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(
    ID3D11UnorderedAccessView* unorderedAccessView,
    const UINT values[4]) override;
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(
    ID3D11UnorderedAccessView* unorderedAccessView,
    const FLOAT values[4]) override;
  void STDMETHODCALLTYPE ClearDepthStencilView(
    ID3D11DepthStencilView* depthStencilView,
    UINT clearFlags,
    FLOAT depth,
    UINT8 stencil) override;
  // The view's resource must have been created with D3D11_RESOURCE_MISC_GENERATE_MIPS; every lower
  // mip level is rewritten from the top one.
  void STDMETHODCALLTYPE
  GenerateMips(ID3D11ShaderResourceView* shaderResourceView) override;
  void STDMETHODCALLTYPE
  SetResourceMinLOD(ID3D11Resource* resource, FLOAT minLOD) override;
  FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource* resource) override;
  // Writes the single-sample dstResource from the multisampled srcResource, so only the
  // destination is modified.
  void STDMETHODCALLTYPE ResolveSubresource(
    ID3D11Resource* dstResource,
    UINT dstSubresource,
    ID3D11Resource* srcResource,
    UINT srcSubresource,
    DXGI_FORMAT format) override;
  // Valid only on an immediate context, replaying a list that a deferred context produced with
  // FinishCommandList.
  void STDMETHODCALLTYPE ExecuteCommandList(
    ID3D11CommandList* commandList,
    WINBOOL restoreContextState) override;
  void STDMETHODCALLTYPE HSSetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView* const* shaderResourceViews) override;
  void STDMETHODCALLTYPE HSSetShader(
    ID3D11HullShader* hullShader,
    ID3D11ClassInstance* const* classInstances,
    UINT numClassInstances) override;
  void STDMETHODCALLTYPE HSSetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState* const* samplers) override;
  void STDMETHODCALLTYPE HSSetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers) override;
  void STDMETHODCALLTYPE DSSetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView* const* shaderResourceViews) override;
  void STDMETHODCALLTYPE DSSetShader(
    ID3D11DomainShader* domainShader,
    ID3D11ClassInstance* const* classInstances,
    UINT numClassInstances) override;
  void STDMETHODCALLTYPE DSSetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState* const* samplers) override;
  void STDMETHODCALLTYPE DSSetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers) override;
  void STDMETHODCALLTYPE CSSetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView* const* shaderResourceViews) override;
  void STDMETHODCALLTYPE CSSetUnorderedAccessViews(
    UINT startSlot,
    UINT numUAVs,
    ID3D11UnorderedAccessView* const* unorderedAccessViews,
    const UINT* uavInitialCounts) override;
  void STDMETHODCALLTYPE CSSetShader(
    ID3D11ComputeShader* computeShader,
    ID3D11ClassInstance* const* classInstances,
    UINT numClassInstances) override;
  void STDMETHODCALLTYPE CSSetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState* const* samplers) override;
  void STDMETHODCALLTYPE CSSetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers) override;
  // D3D11 getters AddRef each interface they return, so the caller must Release every non-null
  // entry it receives.
  void STDMETHODCALLTYPE VSGetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE PSGetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView** shaderResourceViews) override;
  // numClassInstances is in and out: it gives the room in classInstances and receives the number
  // written.
  void STDMETHODCALLTYPE PSGetShader(
    ID3D11PixelShader** pixelShader,
    ID3D11ClassInstance** classInstances,
    UINT* numClassInstances) override;
  void STDMETHODCALLTYPE PSGetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState** samplers) override;
  void STDMETHODCALLTYPE VSGetShader(
    ID3D11VertexShader** vertexShader,
    ID3D11ClassInstance** classInstances,
    UINT* numClassInstances) override;
  void STDMETHODCALLTYPE PSGetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE
  IAGetInputLayout(ID3D11InputLayout** inputLayout) override;
  void STDMETHODCALLTYPE IAGetVertexBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** vertexBuffers,
    UINT* strides,
    UINT* offsets) override;
  void STDMETHODCALLTYPE IAGetIndexBuffer(
    ID3D11Buffer** indexBuffer,
    DXGI_FORMAT* format,
    UINT* offset) override;
  void STDMETHODCALLTYPE GSGetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE GSGetShader(
    ID3D11GeometryShader** geometryShader,
    ID3D11ClassInstance** classInstances,
    UINT* numClassInstances) override;
  void STDMETHODCALLTYPE
  IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) override;
  void STDMETHODCALLTYPE VSGetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView** shaderResourceViews) override;
  void STDMETHODCALLTYPE VSGetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState** samplers) override;
  void STDMETHODCALLTYPE
  GetPredication(ID3D11Predicate** predicate, WINBOOL* predicateValue) override;
  void STDMETHODCALLTYPE GSGetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView** shaderResourceViews) override;
  void STDMETHODCALLTYPE GSGetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState** samplers) override;
  // Entries past the bound targets come back null; every non-null view returned carries a
  // reference the caller must release.
  void STDMETHODCALLTYPE OMGetRenderTargets(
    UINT numViews,
    ID3D11RenderTargetView** renderTargetViews,
    ID3D11DepthStencilView** depthStencilView) override;
  void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(
    UINT numRTVs,
    ID3D11RenderTargetView** renderTargetViews,
    ID3D11DepthStencilView** depthStencilView,
    UINT uavStartSlot,
    UINT numUAVs,
    ID3D11UnorderedAccessView** unorderedAccessViews) override;
  void STDMETHODCALLTYPE OMGetBlendState(
    ID3D11BlendState** blendState,
    FLOAT blendFactor[4],
    UINT* sampleMask) override;
  void STDMETHODCALLTYPE OMGetDepthStencilState(
    ID3D11DepthStencilState** depthStencilState,
    UINT* stencilRef) override;
  void STDMETHODCALLTYPE
  SOGetTargets(UINT numBuffers, ID3D11Buffer** soTargets) override;
  void STDMETHODCALLTYPE
  RSGetState(ID3D11RasterizerState** rasterizerState) override;
  // With viewports null, numViewports receives the number bound, letting the caller size an array
  // before asking again.
  void STDMETHODCALLTYPE
  RSGetViewports(UINT* numViewports, D3D11_VIEWPORT* viewports) override;
  // Follows the same count-then-fill pattern as RSGetViewports.
  void STDMETHODCALLTYPE
  RSGetScissorRects(UINT* numRects, D3D11_RECT* rects) override;
  void STDMETHODCALLTYPE HSGetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView** shaderResourceViews) override;
  void STDMETHODCALLTYPE HSGetShader(
    ID3D11HullShader** hullShader,
    ID3D11ClassInstance** classInstances,
    UINT* numClassInstances) override;
  void STDMETHODCALLTYPE HSGetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState** samplers) override;
  void STDMETHODCALLTYPE HSGetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE DSGetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView** shaderResourceViews) override;
  void STDMETHODCALLTYPE DSGetShader(
    ID3D11DomainShader** domainShader,
    ID3D11ClassInstance** classInstances,
    UINT* numClassInstances) override;
  void STDMETHODCALLTYPE DSGetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState** samplers) override;
  void STDMETHODCALLTYPE DSGetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE CSGetShaderResources(
    UINT startSlot,
    UINT numViews,
    ID3D11ShaderResourceView** shaderResourceViews) override;
  void STDMETHODCALLTYPE CSGetUnorderedAccessViews(
    UINT startSlot,
    UINT numUAVs,
    ID3D11UnorderedAccessView** unorderedAccessViews) override;
  void STDMETHODCALLTYPE CSGetShader(
    ID3D11ComputeShader** computeShader,
    ID3D11ClassInstance** classInstances,
    UINT* numClassInstances) override;
  void STDMETHODCALLTYPE CSGetSamplers(
    UINT startSlot,
    UINT numSamplers,
    ID3D11SamplerState** samplers) override;
  void STDMETHODCALLTYPE CSGetConstantBuffers(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers) override;
  // Unbinds every pipeline slot and resets state to defaults on the wrapped context.
  void STDMETHODCALLTYPE ClearState() override;
  // Submits queued commands of the immediate context to the GPU; D3D11 gives it no effect on a
  // deferred context.
  void STDMETHODCALLTYPE Flush() override;
  D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override;
  UINT STDMETHODCALLTYPE GetContextFlags() override;
  // Defined only for deferred contexts; D3D11 rejects the call on an immediate context with
  // DXGI_ERROR_INVALID_CALL.
  HRESULT STDMETHODCALLTYPE FinishCommandList(
    WINBOOL restoreDeferredContextState,
    ID3D11CommandList** commandList) override;

  // ID3D11DeviceContext1
  void STDMETHODCALLTYPE CopySubresourceRegion1(
    ID3D11Resource* dstResource,
    UINT dstSubresource,
    UINT dstX,
    UINT dstY,
    UINT dstZ,
    ID3D11Resource* srcResource,
    UINT srcSubresource,
    const D3D11_BOX* srcBox,
    UINT copyFlags) override;
  // copyFlags may carry D3D11_COPY_NO_OVERWRITE or D3D11_COPY_DISCARD, promising the GPU is not
  // using the target region or that the old contents may be dropped.
  void STDMETHODCALLTYPE UpdateSubresource1(
    ID3D11Resource* dstResource,
    UINT dstSubresource,
    const D3D11_BOX* dstBox,
    const void* srcData,
    UINT srcRowPitch,
    UINT srcDepthPitch,
    UINT copyFlags) override;
  // Leaves the resource's contents undefined, so it is a write in effect even though nothing new
  // is stored.
  void STDMETHODCALLTYPE DiscardResource(ID3D11Resource* resource) override;
  // Same as DiscardResource, limited to what the view covers.
  void STDMETHODCALLTYPE DiscardView(ID3D11View* resourceView) override;
  void STDMETHODCALLTYPE VSSetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers,
    const UINT* firstConstant,
    const UINT* numConstants) override;
  void STDMETHODCALLTYPE HSSetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers,
    const UINT* firstConstant,
    const UINT* numConstants) override;
  void STDMETHODCALLTYPE DSSetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers,
    const UINT* firstConstant,
    const UINT* numConstants) override;
  void STDMETHODCALLTYPE GSSetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers,
    const UINT* firstConstant,
    const UINT* numConstants) override;
  void STDMETHODCALLTYPE PSSetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers,
    const UINT* firstConstant,
    const UINT* numConstants) override;
  void STDMETHODCALLTYPE CSSetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer* const* constantBuffers,
    const UINT* firstConstant,
    const UINT* numConstants) override;
  void STDMETHODCALLTYPE VSGetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers,
    UINT* firstConstant,
    UINT* numConstants) override;
  void STDMETHODCALLTYPE HSGetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers,
    UINT* firstConstant,
    UINT* numConstants) override;
  void STDMETHODCALLTYPE DSGetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers,
    UINT* firstConstant,
    UINT* numConstants) override;
  void STDMETHODCALLTYPE GSGetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers,
    UINT* firstConstant,
    UINT* numConstants) override;
  void STDMETHODCALLTYPE PSGetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers,
    UINT* firstConstant,
    UINT* numConstants) override;
  void STDMETHODCALLTYPE CSGetConstantBuffers1(
    UINT startSlot,
    UINT numBuffers,
    ID3D11Buffer** constantBuffers,
    UINT* firstConstant,
    UINT* numConstants) override;
  // D3D11 allows this only on the immediate context; previousState, when not null, receives the
  // state that was active.
  void STDMETHODCALLTYPE SwapDeviceContextState(
    ID3DDeviceContextState* state,
    ID3DDeviceContextState** previousState) override;
  // With numRects zero the whole view is cleared; otherwise only the listed rectangles are.
  void STDMETHODCALLTYPE ClearView(
    ID3D11View* view,
    const FLOAT color[4],
    const D3D11_RECT* rect,
    UINT numRects) override;
  void STDMETHODCALLTYPE DiscardView1(
    ID3D11View* resourceView,
    const D3D11_RECT* rects,
    UINT numRects) override;

  // ID3D11DeviceContext2
  HRESULT STDMETHODCALLTYPE UpdateTileMappings(
    ID3D11Resource* resource,
    UINT regionCount,
    const D3D11_TILED_RESOURCE_COORDINATE* regionStartCoordinates,
    const D3D11_TILE_REGION_SIZE* regionSizes,
    ID3D11Buffer* pool,
    UINT rangeCount,
    const UINT* rangeFlags,
    const UINT* poolStartOffsets,
    const UINT* rangeTileCounts,
    UINT flags) override;
  // Tile methods belong to ID3D11DeviceContext2, which the ID3D11DeviceContext1 in mContext does
  // not expose; mContext2 is the member holding that interface.
  HRESULT STDMETHODCALLTYPE CopyTileMappings(
    ID3D11Resource* dstResource,
    const D3D11_TILED_RESOURCE_COORDINATE* dstStartCoordinate,
    ID3D11Resource* srcResource,
    const D3D11_TILED_RESOURCE_COORDINATE* srcStartCoordinate,
    const D3D11_TILE_REGION_SIZE* regionSize,
    UINT flags) override;
  void STDMETHODCALLTYPE CopyTiles(
    ID3D11Resource* resource,
    const D3D11_TILED_RESOURCE_COORDINATE* startCoordinate,
    const D3D11_TILE_REGION_SIZE* size,
    ID3D11Buffer* buffer,
    UINT64 startOffset,
    UINT flags) override;
  void STDMETHODCALLTYPE UpdateTiles(
    ID3D11Resource* dstResource,
    const D3D11_TILED_RESOURCE_COORDINATE* dstStartCoordinate,
    const D3D11_TILE_REGION_SIZE* dstRegionSize,
    const void* srcData,
    UINT flags) override;
  // Growing a tile pool keeps existing mappings; D3D11 rejects shrinking it below what mappings
  // still use.
  HRESULT STDMETHODCALLTYPE
  ResizeTilePool(ID3D11Buffer* pool, UINT64 size) override;
  // Orders work on tiled resources that share memory through the tile pool; either argument may be
  // null.
  void STDMETHODCALLTYPE TiledResourceBarrier(
    ID3D11DeviceChild* beforeBarrier,
    ID3D11DeviceChild* afterBarrier) override;
  // Comes from ID3D11DeviceContext2; mAnnotation holds the ID3DUserDefinedAnnotation interface for
  // the same purpose.
  WINBOOL STDMETHODCALLTYPE IsAnnotationEnabled() override;
  void STDMETHODCALLTYPE SetMarkerInt(const WCHAR* label, int data) override;
  void STDMETHODCALLTYPE BeginEventInt(const WCHAR* label, int data) override;
  void STDMETHODCALLTYPE EndEvent() override;

  // ID3D11DeviceContext3
  void STDMETHODCALLTYPE Flush1(D3D11_CONTEXT_TYPE type, HANDLE event) override;
  // Part of ID3D11DeviceContext3, held apart in mContext3 for the same reason as the tile methods.
  void STDMETHODCALLTYPE SetHardwareProtectionState(WINBOOL enable) override;
  void STDMETHODCALLTYPE GetHardwareProtectionState(WINBOOL* enable) override;

  // ID3D11DeviceContext4
  HRESULT STDMETHODCALLTYPE Signal(ID3D11Fence* fence, UINT64 value) override;
  // Per the comment on Settle, a wait whose value is not reached yet is queued instead of held
  // here, and the next GPU call applies it.
  HRESULT STDMETHODCALLTYPE Wait(ID3D11Fence* fence, UINT64 value) override;

 private:
  // A wait queued until its fence reaches mValue.
  struct PendingWait {
    // The ComPtr keeps the fence alive until the wait is settled, even if the caller releases its
    // own reference first.
    Microsoft::WRL::ComPtr<Fence> mFence;
    // Fence values only increase, so the wait is met once the fence's completed value is at least
    // this number.
    uint64_t mValue;
  };

  // Waits queued for values not reached yet hold back the next call that
  // does GPU work, as a GPU-side wait would.
  void Settle() noexcept {
    // The inline emptiness check keeps the common case, with no waits queued, down to one test and
    // no call.
    if (!mPendingWaits.empty()) {
      SettlePendingWaits();
    }
  }
  // noexcept, like Settle, so an exception cannot cross the COM boundary of the void calls that
  // use it; one escaping would end the program.
  void SettlePendingWaits() noexcept;
  // The resource to hand to the underlying context: a shared texture's own
  // texture, any other resource as it is. The second form notes that the
  // call writes the resource.
  static ID3D11Resource* Unwrap(ID3D11Resource* resource) noexcept;
  // Unlike Unwrap it is a member, because noting the write needs this context's state.
  ID3D11Resource* UnwrapWritten(ID3D11Resource* resource) noexcept;

  // Atomic so that AddRef and Release from several threads do not lose counts.
  std::atomic<ULONG> mRefCount;
  // A plain pointer that never rebinds; how long it stays valid follows the ownership rules in the
  // constructor comment, not a reference kept here.
  Device* const mDevice;
  // Fixed for the object's life; it selects the immediate or deferred lifetime rule described at
  // the constructor.
  const bool mImmediate;
  // The context every call is forwarded to; its own reference keeps it alive at least as long as
  // this object.
  Microsoft::WRL::ComPtr<ID3D11DeviceContext1> mContext;
  // Holds ID3D11DeviceContext2 for the methods mContext does not offer.
  Microsoft::WRL::ComPtr<ID3D11DeviceContext2> mContext2;
  // Holds ID3D11DeviceContext3 for the methods mContext does not offer.
  Microsoft::WRL::ComPtr<ID3D11DeviceContext3> mContext3;
  // Holds the annotation interface behind IsAnnotationEnabled and the marker and event calls.
  Microsoft::WRL::ComPtr<ID3DUserDefinedAnnotation> mAnnotation;
  // Settle treats an empty vector as nothing pending, so a settled wait must be removed from it.
  std::vector<PendingWait> mPendingWaits;
  // Owned event handle; wil::unique_handle closes it when this object is destroyed and cannot be
  // copied.
  wil::unique_handle mWaitEvent;
};

}// namespace D3D11Compat
