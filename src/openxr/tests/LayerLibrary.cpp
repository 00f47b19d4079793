/*
 * Loads the layer library named by the manifest beside the test program, finds its negotiation
 * export, and drives instance and session creation through it as the OpenXR loader would.
 * Negotiation runs on the first call to Request and its result is cached, and CreateInstance and
 * Lookup both go through Request, so a failed negotiation throws from either one. The destructor
 * frees the module that the constructor loaded.
 */
#include "LayerLibrary.h"

#include <openxr/openxr_platform.h>

#include <cstring>
#include <stdexcept>

#include "ChildProcess.h"
#include "FakeRuntime.h"

std::filesystem::path LayerManifestPath() {
  // The manifest's file name comes from a build-time macro and is looked up in the running test
  // program's folder.
  return std::filesystem::path {TestProgramPath()}.parent_path() / CORVANE_LAYER_MANIFEST_NAME;
}

LayerLibrary::LayerLibrary()
  : mManifest(ReadImplicitApiLayerManifest(LayerManifestPath())) {
  mModule = LoadLibraryW(mManifest.mLibraryPath.c_str());
  if (!mModule) {
    throw std::runtime_error("Cannot load the layer library");
  }
  mNegotiate = reinterpret_cast<PFN_xrNegotiateLoaderApiLayerInterface>(
    reinterpret_cast<void*>(GetProcAddress(mModule, mManifest.mNegotiateFunction.c_str())));
  // A constructor that throws runs no destructor, so the module must be freed here before
  // throwing.
  if (!mNegotiate) {
    FreeLibrary(mModule);
    throw std::runtime_error("The layer library lacks its negotiation export");
  }
}

LayerLibrary::~LayerLibrary() {
  FreeLibrary(mModule);
}

const XrNegotiateApiLayerRequest& LayerLibrary::Request() {
  // A null getInstanceProcAddr marks a request that has not been negotiated yet, so after one
  // success later calls reuse the cached request.
  if (!mRequest.getInstanceProcAddr) {
    const auto loaderInfo = DefaultLoaderInfo();
    mRequest = EmptyApiLayerRequest();
    if (XR_FAILED(mNegotiate(&loaderInfo, mManifest.mName.c_str(), &mRequest))) {
      throw std::runtime_error("Negotiation failed");
    }
  }
  return mRequest;
}

XrResult LayerLibrary::CreateInstance(
  XrInstance* instance,
  const char* applicationName,
  PFN_xrGetInstanceProcAddr next) {
  XrInstanceCreateInfo info {XR_TYPE_INSTANCE_CREATE_INFO};
  // info is zero-initialised and at most size - 1 bytes are copied, so the name keeps its
  // terminator; a longer name is cut short.
  std::strncpy(
    info.applicationInfo.applicationName,
    applicationName,
    XR_MAX_APPLICATION_NAME_SIZE - 1);
  info.applicationInfo.applicationVersion = 7;
  std::strcpy(info.applicationInfo.engineName, "Test engine");
  info.applicationInfo.engineVersion = 9;
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  // The layer's next link pairs the given lookup function with the fake runtime's instance
  // creation.
  return CreateInstanceThroughLayer(
    Request(), mManifest.mName, {next, &FakeRuntime::CreateApiLayerInstance}, info, instance);
}

XrInstance LayerLibrary::CreateInstance(const char* applicationName) {
  XrInstance instance {XR_NULL_HANDLE};
  // Uses the default next link, which is the fake runtime's GetInstanceProcAddr.
  if (XR_FAILED(CreateInstance(&instance, applicationName))) {
    throw std::runtime_error("Instance creation failed");
  }
  return instance;
}

XrResult LayerLibrary::CreateSession(
  XrInstance instance,
  ID3D11Device* device,
  XrSession* session) {
  XrGraphicsBindingD3D11KHR binding {XR_TYPE_GRAPHICS_BINDING_D3D11_KHR};
  binding.device = device;
  // The D3D11 binding reaches the layer through the create info's next chain.
  const XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO, &binding};
  return Lookup<PFN_xrCreateSession>(instance, "xrCreateSession")(instance, &info, session);
}
