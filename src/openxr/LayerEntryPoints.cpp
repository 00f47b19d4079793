// The library's outer surface: the DLL entry, the loader negotiation (the
// only export), instance creation, function lookup, the two enumerations
// and the exception barriers of the four intercepted calls.

#include <windows.h>

#include <openxr/openxr.h>
#include <openxr/openxr_loader_negotiation.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "ApiLayerInstance.h"
#include "DataFolders.h"
#include "ExceptionBarrier.h"
#include "LayerIdentity.h"
#include "TraceProvider.h"
#include "dprint.h"

// The name-hash GUID of "CorvaneVR.OpenXR".
TRACELOGGING_DEFINE_PROVIDER(
  gTraceProvider,
  "CorvaneVR.OpenXR",
  (0x1c8b53c2, 0xb4e0, 0x5082, 0xf0, 0x26, 0x19, 0x31, 0x77, 0x31, 0xe3, 0x45));

namespace {

using LayerIdentity::Name;
// The one loader interface version the layer speaks: negotiation fails unless the loader's range
// contains it, and it is reported back in the request.
constexpr uint32_t LoaderInterfaceVersion = 1;

// Strictly less, so CopyName always has room for the terminating null after the whole name or
// description.
static_assert(Name.size() < XR_MAX_API_LAYER_NAME_SIZE);
static_assert(LayerIdentity::Description.size() < XR_MAX_API_LAYER_DESCRIPTION_SIZE);

// A null name is never ours, which matters in the extension enumeration, where null asks about the
// runtime and implicit layers.
bool IsLayerName(const char* name) {
  // One character more than ours is enough to tell a longer name apart.
  return name && std::string_view {name, strnlen(name, Name.size() + 1)} == Name;
}

// Copies every character of `source` and a terminator after them, with no bounds check: `N` must
// exceed source.size(), which the static_asserts above guarantee for the two strings copied.
template <size_t N>
void CopyName(char (&destination)[N], std::string_view source) {
  const auto end = std::ranges::copy(source, destination).out;
  *end = '\0';
}

// The instance's state comes from the registry filled by CreateApiLayerInstanceImpl; an unknown
// handle gets XR_ERROR_RUNTIME_FAILURE and is never passed down the chain.
XrResult CreateSessionImpl(
  XrInstance instance,
  const XrSessionCreateInfo* createInfo,
  XrSession* session) {
  const auto state = LookupInstance(instance);
  if (!state) {
    DPrintError("Unknown XrInstance");
    return XR_ERROR_RUNTIME_FAILURE;
  }
  return state->CreateSession(createInfo, session);
}

XrResult DestroySessionImpl(XrSession session) {
  const auto found = LookupSession(session);
  if (!found) {
    DPrintError("Unknown XrSession");
    return XR_ERROR_RUNTIME_FAILURE;
  }
  return found->mInstance->DestroySession(session);
}

XrResult DestroyInstanceImpl(XrInstance instance) {
  const auto state = LookupInstance(instance);
  if (!state) {
    DPrintError("Unknown XrInstance");
    return XR_ERROR_RUNTIME_FAILURE;
  }
  // The registry entry is erased only when destruction succeeded, so after a failed destroy the
  // instance can still be found.
  const auto result = state->DestroyInstance();
  if (XR_SUCCEEDED(result)) {
    EraseInstance(instance);
  }
  return result;
}

// Exceptions that CorvaneXrSession::EndFrame lets escape, those thrown after the next layer was
// called but before it returned, end at the barrier in CorvaneApp_xrEndFrame.
XrResult EndFrameImpl(XrSession session, const XrFrameEndInfo* frameEndInfo) {
  const auto found = LookupSession(session);
  if (!found) {
    DPrintError("Unknown XrSession");
    return XR_ERROR_RUNTIME_FAILURE;
  }
  return found->mSession->EndFrame(frameEndInfo);
}

// The lambda captures the arguments by reference and runs inside the barrier's try block, so a
// throw from the lookup is caught too.
XrResult XRAPI_CALL CorvaneApp_xrCreateSession(
  XrInstance instance,
  const XrSessionCreateInfo* createInfo,
  XrSession* session) {
  return ExceptionBarrier(
    "xrCreateSession", [&] { return CreateSessionImpl(instance, createInfo, session); });
}

XrResult XRAPI_CALL CorvaneApp_xrDestroySession(XrSession session) {
  return ExceptionBarrier(
    "xrDestroySession", [&] { return DestroySessionImpl(session); });
}

XrResult XRAPI_CALL CorvaneApp_xrDestroyInstance(XrInstance instance) {
  return ExceptionBarrier(
    "xrDestroyInstance", [&] { return DestroyInstanceImpl(instance); });
}

XrResult XRAPI_CALL CorvaneApp_xrEndFrame(
  XrSession session,
  const XrFrameEndInfo* frameEndInfo) {
  return ExceptionBarrier(
    "xrEndFrame", [&] { return EndFrameImpl(session, frameEndInfo); });
}

// Two-call idiom: capacity 0 is a size query answered with 1, since the layer describes only
// itself; with any larger capacity only element 0 is written.
XrResult XRAPI_CALL CorvaneApp_xrEnumerateApiLayerProperties(
  uint32_t capacity,
  uint32_t* count,
  XrApiLayerProperties* properties) {
  if (capacity == 0) {
    *count = 1;
    return XR_SUCCESS;
  }
  // The caller must have set the element's type; anything else is rejected before a field is
  // written.
  if (properties[0].type != XR_TYPE_API_LAYER_PROPERTIES) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  CopyName(properties[0].layerName, Name);
  CopyName(properties[0].description, LayerIdentity::Description);
  properties[0].specVersion = LayerIdentity::ApiVersion;
  properties[0].layerVersion = LayerIdentity::ImplementationVersion;
  *count = 1;
  return XR_SUCCESS;
}

// A query for this layer yields zero extensions; any other goes to the next layer's function saved
// at instance creation; before one exists, another layer's name is unknown and a null name gets an
// empty list.
XrResult XRAPI_CALL CorvaneApp_xrEnumerateInstanceExtensionProperties(
  const char* layerName,
  uint32_t capacity,
  uint32_t* count,
  XrExtensionProperties* properties) {
  if (IsLayerName(layerName)) {
    // The layer adds no extension.
    *count = 0;
    return XR_SUCCESS;
  }
  if (const auto next = gNextEnumerateInstanceExtensionProperties.load()) {
    return next(layerName, capacity, count, properties);
  }
  if (layerName) {
    return XR_ERROR_API_LAYER_NOT_PRESENT;
  }
  *count = 0;
  return XR_SUCCESS;
}

// Six names resolve to this layer's own functions, whatever the instance; every other name goes to
// the next layer's lookup saved by the most recent instance creation.
XrResult XRAPI_CALL CorvaneApp_xrGetInstanceProcAddr(
  XrInstance instance,
  const char* name,
  PFN_xrVoidFunction* function) noexcept {
  const std::string_view wanted {name};
  const auto handOut = [function](auto implementation) {
    *function = reinterpret_cast<PFN_xrVoidFunction>(implementation);
    return XR_SUCCESS;
  };
  if (wanted == "xrCreateSession") {
    return handOut(&CorvaneApp_xrCreateSession);
  }
  if (wanted == "xrDestroySession") {
    return handOut(&CorvaneApp_xrDestroySession);
  }
  if (wanted == "xrDestroyInstance") {
    return handOut(&CorvaneApp_xrDestroyInstance);
  }
  if (wanted == "xrEndFrame") {
    return handOut(&CorvaneApp_xrEndFrame);
  }
  if (wanted == "xrEnumerateApiLayerProperties") {
    return handOut(&CorvaneApp_xrEnumerateApiLayerProperties);
  }
  if (wanted == "xrEnumerateInstanceExtensionProperties") {
    return handOut(&CorvaneApp_xrEnumerateInstanceExtensionProperties);
  }
  // Before any instance creation there is no next lookup, so only the six names above resolve.
  const auto next = gNextGetInstanceProcAddr.load();
  if (!next) {
    DPrintError(
      "Unsupported OpenXR call '{}' with instance {:#018x} and no next",
      wanted,
      reinterpret_cast<uintptr_t>(instance));
    return XR_ERROR_FUNCTION_UNSUPPORTED;
  }
  return next(instance, name, function);
}

// The next layer has created `instance`, but the game will not get it:
// nothing of it may stay behind.
void DiscardInstance(
  PFN_xrGetInstanceProcAddr nextGetInstanceProcAddr,
  XrInstance instance) noexcept {
  // Erased first, so no lookup finds the instance while it is torn down; if the next layer hands
  // out no xrDestroyInstance, the instance is only forgotten.
  EraseInstance(instance);
  PFN_xrDestroyInstance destroyInstance {nullptr};
  nextGetInstanceProcAddr(
    instance,
    "xrDestroyInstance",
    reinterpret_cast<PFN_xrVoidFunction*>(&destroyInstance));
  if (destroyInstance) {
    destroyInstance(instance);
  }
}

// The instance is created down the chain first and only then registered, so the registry never
// holds a handle the next layer failed to create.
XrResult CreateApiLayerInstanceImpl(
  const XrInstanceCreateInfo* info,
  const XrApiLayerCreateInfo* layerInfo,
  XrInstance* instance) {
  DPrintVerbose("CorvaneApp_xrCreateApiLayerInstance");
  const auto nextInfo = layerInfo->nextInfo;
  // The most recent instance creation decides, whatever it returns.
  const auto nextGetInstanceProcAddr = nextInfo->nextGetInstanceProcAddr;
  gNextGetInstanceProcAddr = nextGetInstanceProcAddr;

  // The next layer sees the chain below itself; the loader's structure
  // stays as it is.
  auto nextLayerInfo = *layerInfo;
  // Advanced by one link: each layer reads its own entry at the head of the list.
  nextLayerInfo.nextInfo = nextInfo->next;
  const auto result
    = nextInfo->nextCreateApiLayerInstance(info, &nextLayerInfo, instance);
  if (XR_FAILED(result)) {
    DPrintError("Next xrCreateApiLayerIntance() failed.");
    return result;
  }

  // The instance now exists below: a throw here discards it, clears the game's handle and
  // rethrows, so the barrier returns XR_ERROR_RUNTIME_FAILURE.
  try {
    PFN_xrEnumerateInstanceExtensionProperties enumerate {nullptr};
    nextGetInstanceProcAddr(
      *instance,
      "xrEnumerateInstanceExtensionProperties",
      reinterpret_cast<PFN_xrVoidFunction*>(&enumerate));
    gNextEnumerateInstanceExtensionProperties = enumerate;

    // Keyed by the handle, this is the entry the session, destroy and end-frame implementations
    // look up.
    AddInstance(*instance, {*instance, info, nextGetInstanceProcAddr});
    DPrintVerbose("Created API layer instance");
  } catch (...) {
    DiscardInstance(nextGetInstanceProcAddr, *instance);
    *instance = XR_NULL_HANDLE;
    throw;
  }
  return XR_SUCCESS;
}

XrResult XRAPI_CALL CorvaneApp_xrCreateApiLayerInstance(
  const XrInstanceCreateInfo* info,
  const XrApiLayerCreateInfo* layerInfo,
  XrInstance* instance) noexcept {
  return ExceptionBarrier("xrCreateApiLayerInstance", [&] {
    return CreateApiLayerInstanceImpl(info, layerInfo, instance);
  });
}

// Finding the logs folder and creating it and the file are not safe under
// the loader lock, which DllMain runs under; so the log opens at the first
// call into the layer, the negotiation, before anything is logged to it.
void OpenLog() noexcept {
  // Without a logs folder or a readable level the layer still works; it
  // just logs to the debugger and ETW only.
  try {
    OpenLogFileFromRegistry(
      L"LogLevel-OpenXR", LogLevel::Info, GetLogsFolder() / L"openxr-apilayer.log");
  } catch (const std::exception& e) {
    DPrintWarning("Not logging to a file: {}", e.what());
  }
  // Written after the attempt, so it reaches the file whenever that could be opened.
  DPrintInfo("CorvaneXR attached to process");
}

void OpenLogOnce() noexcept {
  // A function-local static is initialised once, even when threads negotiate concurrently; the
  // comma expression makes OpenLog the initialiser.
  [[maybe_unused]] static const bool opened = (OpenLog(), true);
}

}// namespace

extern "C" __declspec(dllexport) XrResult XRAPI_CALL
CorvaneApp_xrNegotiateLoaderApiLayerInterface(
  const XrNegotiateLoaderInfo* loaderInfo,
  const char* layerName,
  XrNegotiateApiLayerRequest* apiLayerRequest) noexcept {
  OpenLogOnce();
  DPrintVerbose("CorvaneApp_xrNegotiateLoaderApiLayerInterface");

  // Each structure check fails with XR_ERROR_INITIALIZATION_FAILED before apiLayerRequest is
  // written, so a rejected negotiation leaves the request untouched.
  if (loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO) {
    DPrintError(
      "Incorrect loaderInfo struct type: {}",
      static_cast<int>(loaderInfo->structType));
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  if (loaderInfo->structVersion != XR_LOADER_INFO_STRUCT_VERSION) {
    DPrintError(
      "Unsupported loaderInfo structVersion: {}", loaderInfo->structVersion);
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  if (loaderInfo->structSize != sizeof(XrNegotiateLoaderInfo)) {
    DPrintError("Incorrect loaderInfo structSize: {}", loaderInfo->structSize);
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  if (
    apiLayerRequest->structType
    != XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST) {
    DPrintError(
      "Incorrect apiLayerRequest structType: {}",
      static_cast<int>(apiLayerRequest->structType));
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  if (apiLayerRequest->structVersion != XR_API_LAYER_INFO_STRUCT_VERSION) {
    DPrintError(
      "Unsupported apiLayerRequest structVersion: {}",
      apiLayerRequest->structVersion);
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  if (apiLayerRequest->structSize != sizeof(XrNegotiateApiLayerRequest)) {
    DPrintError(
      "Incorrect apiLayerRequest structSize: {}", apiLayerRequest->structSize);
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  // The loader must be asking for this layer; a null name fails and is printed as empty.
  if (!IsLayerName(layerName)) {
    DPrintError(
      "Layer name mismatch:\n -{}\n +{}",
      Name,
      layerName ? std::string_view {layerName} : std::string_view {});
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  // Only major versions are compared: with a major of 1, a loader range of 1.0.0 to 1.1.0 passes,
  // while a minimum of 2.0.0 fails.
  constexpr auto supportedMajor = XR_VERSION_MAJOR(LayerIdentity::ApiVersion);
  if (
    XR_VERSION_MAJOR(loaderInfo->minApiVersion) > supportedMajor
    || XR_VERSION_MAJOR(loaderInfo->maxApiVersion) < supportedMajor) {
    DPrintError(
      "Unsupported OpenXR API version constraint: >= {} && <= {}",
      loaderInfo->minApiVersion,
      loaderInfo->maxApiVersion);
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  // The interface version itself must lie within [min, max]: min 1 and max 1 pass, min 2 fails.
  if (
    loaderInfo->minInterfaceVersion > LoaderInterfaceVersion
    || loaderInfo->maxInterfaceVersion < LoaderInterfaceVersion) {
    DPrintError(
      "Unsupported OpenXR loader API version constraint: >= {} && <= {}",
      loaderInfo->minInterfaceVersion,
      loaderInfo->maxInterfaceVersion);
    return XR_ERROR_INITIALIZATION_FAILED;
  }

  // Only these two entry points go to the loader; every other function is reached through
  // CorvaneApp_xrGetInstanceProcAddr.
  apiLayerRequest->layerInterfaceVersion = LoaderInterfaceVersion;
  apiLayerRequest->layerApiVersion = LayerIdentity::ApiVersion;
  apiLayerRequest->getInstanceProcAddr = &CorvaneApp_xrGetInstanceProcAddr;
  apiLayerRequest->createApiLayerInstance = &CorvaneApp_xrCreateApiLayerInstance;
  return XR_SUCCESS;
}

// The trace provider is registered at attach, before the negotiation can run, so every later trace
// activity has a registered provider.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      TraceLoggingRegister(gTraceProvider);
      break;
    case DLL_PROCESS_DETACH:
      DPrintInfo("CorvaneXR detaching from process");
      // `reserved` is set when the whole process ends, rather than the
      // library being unloaded.
      if (reserved) {
        // AbandonInstances runs only when the process is ending, never on a plain unload.
        AbandonInstances();
      }
      TraceLoggingUnregister(gTraceProvider);
      break;
    default:
      break;
  }
  return TRUE;
}
