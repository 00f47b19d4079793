/*
 * Meters one Direct3D device and its immediate context by pointing each object at a private copy
 * of its vtable in which every entry is a thunk. Each thunk is one template instantiation per
 * boundary and method: it keeps the original entry and the method's index, opens a CallMeter scope
 * and forwards the call. The name arrays and installer arrays are built from the same method
 * lists, with QueryInterface first, so index i names the same method in both, and that index is
 * what the meter counts under. The destructor points both objects back at their original tables.
 */
#include "MeteredD3D11Device.h"

#include <bit>
#include <cstdint>
#include <stdexcept>

#include "CallMeter.h"

namespace {

// Every method of the two interfaces but QueryInterface, in any order:
// each finds its own vtable slot.
#define CORVANE_CONTEXT_METHODS(X) \
  X(AddRef) X(Release) X(GetDevice) X(GetPrivateData) X(SetPrivateData) \
  X(SetPrivateDataInterface) X(VSSetConstantBuffers) X(PSSetShaderResources) X(PSSetShader) \
  X(PSSetSamplers) X(VSSetShader) X(DrawIndexed) X(Draw) X(Map) X(Unmap) \
  X(PSSetConstantBuffers) X(IASetInputLayout) X(IASetVertexBuffers) X(IASetIndexBuffer) \
  X(DrawIndexedInstanced) X(DrawInstanced) X(GSSetConstantBuffers) X(GSSetShader) \
  X(IASetPrimitiveTopology) X(VSSetShaderResources) X(VSSetSamplers) X(Begin) X(End) \
  X(GetData) X(SetPredication) X(GSSetShaderResources) X(GSSetSamplers) \
  X(OMSetRenderTargets) X(OMSetRenderTargetsAndUnorderedAccessViews) X(OMSetBlendState) \
  X(OMSetDepthStencilState) X(SOSetTargets) X(DrawAuto) X(DrawIndexedInstancedIndirect) \
  X(DrawInstancedIndirect) X(Dispatch) X(DispatchIndirect) X(RSSetState) X(RSSetViewports) \
  X(RSSetScissorRects) X(CopySubresourceRegion) X(CopyResource) X(UpdateSubresource) \
  X(CopyStructureCount) X(ClearRenderTargetView) X(ClearUnorderedAccessViewUint) \
  X(ClearUnorderedAccessViewFloat) X(ClearDepthStencilView) X(GenerateMips) \
  X(SetResourceMinLOD) X(GetResourceMinLOD) X(ResolveSubresource) X(ExecuteCommandList) \
  X(HSSetShaderResources) X(HSSetShader) X(HSSetSamplers) X(HSSetConstantBuffers) \
  X(DSSetShaderResources) X(DSSetShader) X(DSSetSamplers) X(DSSetConstantBuffers) \
  X(CSSetShaderResources) X(CSSetUnorderedAccessViews) X(CSSetShader) X(CSSetSamplers) \
  X(CSSetConstantBuffers) X(VSGetConstantBuffers) X(PSGetShaderResources) X(PSGetShader) \
  X(PSGetSamplers) X(VSGetShader) X(PSGetConstantBuffers) X(IAGetInputLayout) \
  X(IAGetVertexBuffers) X(IAGetIndexBuffer) X(GSGetConstantBuffers) X(GSGetShader) \
  X(IAGetPrimitiveTopology) X(VSGetShaderResources) X(VSGetSamplers) X(GetPredication) \
  X(GSGetShaderResources) X(GSGetSamplers) X(OMGetRenderTargets) \
  X(OMGetRenderTargetsAndUnorderedAccessViews) X(OMGetBlendState) X(OMGetDepthStencilState) \
  X(SOGetTargets) X(RSGetState) X(RSGetViewports) X(RSGetScissorRects) \
  X(HSGetShaderResources) X(HSGetShader) X(HSGetSamplers) X(HSGetConstantBuffers) \
  X(DSGetShaderResources) X(DSGetShader) X(DSGetSamplers) X(DSGetConstantBuffers) \
  X(CSGetShaderResources) X(CSGetUnorderedAccessViews) X(CSGetShader) X(CSGetSamplers) \
  X(CSGetConstantBuffers) X(ClearState) X(Flush) X(GetType) X(GetContextFlags) \
  X(FinishCommandList) X(CopySubresourceRegion1) X(UpdateSubresource1) X(DiscardResource) \
  X(DiscardView) X(VSSetConstantBuffers1) X(HSSetConstantBuffers1) X(DSSetConstantBuffers1) \
  X(GSSetConstantBuffers1) X(PSSetConstantBuffers1) X(CSSetConstantBuffers1) \
  X(VSGetConstantBuffers1) X(HSGetConstantBuffers1) X(DSGetConstantBuffers1) \
  X(GSGetConstantBuffers1) X(PSGetConstantBuffers1) X(CSGetConstantBuffers1) \
  X(SwapDeviceContextState) X(ClearView) X(DiscardView1) X(UpdateTileMappings) \
  X(CopyTileMappings) X(CopyTiles) X(UpdateTiles) X(ResizeTilePool) X(TiledResourceBarrier) \
  X(IsAnnotationEnabled) X(SetMarkerInt) X(BeginEventInt) X(EndEvent) X(Flush1) \
  X(SetHardwareProtectionState) X(GetHardwareProtectionState) X(Signal) X(Wait)

#define CORVANE_DEVICE_METHODS(X) \
  X(AddRef) X(Release) X(CreateBuffer) X(CreateTexture1D) \
  X(CreateTexture2D) X(CreateTexture3D) X(CreateShaderResourceView) \
  X(CreateUnorderedAccessView) X(CreateRenderTargetView) X(CreateDepthStencilView) \
  X(CreateInputLayout) X(CreateVertexShader) X(CreateGeometryShader) \
  X(CreateGeometryShaderWithStreamOutput) X(CreatePixelShader) X(CreateHullShader) \
  X(CreateDomainShader) X(CreateComputeShader) X(CreateClassLinkage) X(CreateBlendState) \
  X(CreateDepthStencilState) X(CreateRasterizerState) X(CreateSamplerState) X(CreateQuery) \
  X(CreatePredicate) X(CreateCounter) X(CreateDeferredContext) X(OpenSharedResource) \
  X(CheckFormatSupport) X(CheckMultisampleQualityLevels) X(CheckCounterInfo) \
  X(CheckCounter) X(CheckFeatureSupport) X(GetPrivateData) X(SetPrivateData) \
  X(SetPrivateDataInterface) X(GetFeatureLevel) X(GetCreationFlags) \
  X(GetDeviceRemovedReason) X(GetImmediateContext) X(SetExceptionMode) X(GetExceptionMode) \
  X(GetImmediateContext1) X(CreateDeferredContext1) X(CreateBlendState1) \
  X(CreateRasterizerState1) X(CreateDeviceContextState) X(OpenSharedResource1) \
  X(OpenSharedResourceByName) X(GetImmediateContext2) X(CreateDeferredContext2) \
  X(GetResourceTiling) X(CheckMultisampleQualityLevels1) X(CreateTexture2D1) \
  X(CreateTexture3D1) X(CreateRasterizerState2) X(CreateShaderResourceView1) \
  X(CreateUnorderedAccessView1) X(CreateRenderTargetView1) X(CreateQuery1) \
  X(GetImmediateContext3) X(CreateDeferredContext3) X(WriteToSubresource) \
  X(ReadFromSubresource) X(RegisterDeviceRemovedEvent) X(UnregisterDeviceRemoved) \
  X(OpenSharedFence) X(CreateFence)

// GCC (the Itanium C++ ABI) represents a pointer to a virtual member
// function as one plus the function's offset in the vtable.
template <class Method>
size_t VtableSlot(Method method) {
  // The Itanium layout of a member function pointer: for a virtual method mPointer holds one plus
  // the byte offset of its vtable entry, and mAdjustment holds the this-adjustment.
  struct Representation {
    uintptr_t mPointer;
    ptrdiff_t mAdjustment;
  };
  static_assert(sizeof(Representation) == sizeof(Method));
  // For a method in the fourth entry of a 64-bit vtable the offset is 24, so mPointer is 25 and
  // (25 - 1) / 8 gives slot 3.
  return (std::bit_cast<Representation>(method).mPointer - 1) / sizeof(void*);
}

template <Boundary B, auto Method>
struct MeteredMethod;

template <
  Boundary B,
  class Interface,
  class Result,
  class... Arguments,
  Result (STDMETHODCALLTYPE Interface::*Method)(Arguments...)>
struct MeteredMethod<B, Method> {
  // Held per boundary and method, not per object, and set by Install.
  static inline void* sOriginal {nullptr};
  static inline size_t sFunction {0};

  // Takes the interface pointer as an explicit first argument, as a vtable entry receives it, and
  // forwards the same arguments to the saved entry while the scope object is alive.
  static Result STDMETHODCALLTYPE Call(Interface* self, Arguments... arguments) {
    const CallMeter::Scope scope {B, sFunction};
    return reinterpret_cast<Result(STDMETHODCALLTYPE*)(Interface*, Arguments...)>(sOriginal)(
      self, arguments...);
  }
};

template <Boundary B, auto Method>
void Install(std::vector<void*>& table, std::vector<bool>& replaced, size_t function) {
  using Metered = MeteredMethod<B, Method>;
  const auto slot = VtableSlot(Method);
  // The copy has one entry per installer. With N installers, a slot at N or beyond, or a second
  // method claiming the same slot, means the lists do not match the vtable. If nothing throws,
  // every entry of the copy has been replaced exactly once.
  if (slot >= table.size() || replaced[slot]) {
    throw std::logic_error("The methods do not match the vtable's slots");
  }
  replaced[slot] = true;
  Metered::sOriginal = table[slot];
  Metered::sFunction = function;
  table[slot] = reinterpret_cast<void*>(&Metered::Call);
}

// Overloaded: a template form takes a typed pointer.
constexpr auto QueryInterface = static_cast<HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**)>(
  &IUnknown::QueryInterface);

#define CORVANE_NAME(method) #method,
// Methods are named through the most derived interface; under single inheritance, inherited
// methods keep their base-class slots, which is what VtableSlot reads.
#define CORVANE_CONTEXT_INSTALLER(method) \
  &Install<Boundary::Direct3DContext, &ID3D11DeviceContext4::method>,
#define CORVANE_DEVICE_INSTALLER(method) &Install<Boundary::Direct3DDevice, &ID3D11Device5::method>,

constexpr std::string_view ContextNames[] {
  "QueryInterface", CORVANE_CONTEXT_METHODS(CORVANE_NAME)};
// The explicit cast above picks the two-argument QueryInterface overload, which sits in slot 0.
const MeteredD3D11Device::Installer ContextInstallers[] {
  &Install<Boundary::Direct3DContext, QueryInterface>,
  CORVANE_CONTEXT_METHODS(CORVANE_CONTEXT_INSTALLER)};
constexpr std::string_view DeviceNames[] {"QueryInterface", CORVANE_DEVICE_METHODS(CORVANE_NAME)};
const MeteredD3D11Device::Installer DeviceInstallers[] {
  &Install<Boundary::Direct3DDevice, QueryInterface>,
  CORVANE_DEVICE_METHODS(CORVANE_DEVICE_INSTALLER)};

// The context list is the longer of the two, so this check also bounds the device indices.
static_assert(std::size(ContextNames) <= MaxBoundaryFunctions);

}// namespace

// The object's vtable pointer is its first member; the copy replaces it.
MeteredD3D11Device::Object MeteredD3D11Device::Meter(
  void* instance,
  std::span<const Installer> installers) {
  // Precondition: the object's first word is its vtable pointer, and that vtable has at least as
  // many entries as there are installers, since that many are copied.
  Object object {static_cast<void**>(instance), nullptr, {}};
  object.mOriginalTable = *object.mInstance;
  const auto original = static_cast<void**>(object.mOriginalTable);
  object.mTable.assign(original, original + installers.size());
  std::vector<bool> replaced(installers.size());
  for (size_t i = 0; i < installers.size(); ++i) {
    installers[i](object.mTable, replaced, i);
  }
  *object.mInstance = object.mTable.data();
  return object;
}

MeteredD3D11Device::MeteredD3D11Device(ID3D11Device5* device) {
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  device->GetImmediateContext(&context);
  // The 11.4 interface is queried before either object is metered, so this call is not counted.
  // mContext then holds a reference to the context for as long as its vtable is replaced.
  if (FAILED(context.As(&mContext))) {
    throw std::runtime_error("The device's context is not a Direct3D 11.4 context");
  }
  mDevice = Meter(device, DeviceInstallers);
  mContextObject = Meter(mContext.Get(), ContextInstallers);
}

// The body runs before the members are destroyed, so mContext's final Release goes through the
// restored table and is not metered.
MeteredD3D11Device::~MeteredD3D11Device() {
  *mContextObject.mInstance = mContextObject.mOriginalTable;
  *mDevice.mInstance = mDevice.mOriginalTable;
}

std::span<const std::string_view> MeteredD3D11Device::ContextMethods() {
  return ContextNames;
}

std::span<const std::string_view> MeteredD3D11Device::DeviceMethods() {
  return DeviceNames;
}
