#include "ApiLayerLoader.h"

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

#include <TextConversion.h>

namespace {

bool IsSet(const std::string& variable) {
  return !variable.empty() && GetEnvironmentVariableA(variable.c_str(), nullptr, 0) > 0;
}

}// namespace

ApiLayerLoader::ApiLayerLoader(const std::filesystem::path& manifest, const Runtime& runtime)
  : mManifest(ReadLayerManifest(manifest)), mRuntime(runtime) {
  if (IsSet(mManifest.mDisableEnvironment)) {
    return;
  }
  mLibrary.reset(LoadLibraryW(mManifest.mLibraryPath.c_str()));
  if (!mLibrary) {
    throw std::runtime_error(fmt::format(
      "Cannot load the layer library {}: error {}",
      ToUtf8(mManifest.mLibraryPath.native()),
      GetLastError()));
  }
  const auto negotiate = reinterpret_cast<PFN_xrNegotiateLoaderApiLayerInterface>(
    reinterpret_cast<void*>(GetProcAddress(mLibrary.get(), mManifest.mNegotiateFunction.c_str())));
  if (!negotiate) {
    throw std::runtime_error(
      fmt::format("The layer library lacks the export {}", mManifest.mNegotiateFunction));
  }
  const XrNegotiateLoaderInfo loaderInfo {
    .structType = XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
    .structVersion = XR_LOADER_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrNegotiateLoaderInfo),
    .minInterfaceVersion = 1,
    .maxInterfaceVersion = XR_CURRENT_LOADER_API_LAYER_VERSION,
    .minApiVersion = XR_MAKE_VERSION(1, 0, 0),
    .maxApiVersion = XR_MAKE_VERSION(1, 0x3ff, 0xfff),
  };
  mRequest = {
    .structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
    .structVersion = XR_API_LAYER_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrNegotiateApiLayerRequest),
  };
  const auto result = negotiate(&loaderInfo, mManifest.mName.c_str(), &mRequest);
  if (XR_FAILED(result) || !mRequest.getInstanceProcAddr || !mRequest.createApiLayerInstance) {
    throw std::runtime_error(fmt::format("The layer refused the negotiation: {}", result));
  }
}

XrResult ApiLayerLoader::CreateInstance(const XrInstanceCreateInfo& info, XrInstance* instance)
  const {
  if (!mLibrary) {
    return mRuntime.mCreateInstance(&info, nullptr, instance);
  }
  XrApiLayerNextInfo nextInfo {
    .structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO,
    .structVersion = XR_API_LAYER_NEXT_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrApiLayerNextInfo),
    .nextGetInstanceProcAddr = mRuntime.mGetInstanceProcAddr,
    .nextCreateApiLayerInstance = mRuntime.mCreateInstance,
    .next = nullptr,
  };
  std::strncpy(nextInfo.layerName, mManifest.mName.c_str(), XR_MAX_API_LAYER_NAME_SIZE - 1);
  const XrApiLayerCreateInfo layerInfo {
    .structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO,
    .structVersion = XR_API_LAYER_CREATE_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrApiLayerCreateInfo),
    .nextInfo = &nextInfo,
  };
  return mRequest.createApiLayerInstance(&info, &layerInfo, instance);
}

PFN_xrGetInstanceProcAddr ApiLayerLoader::GetInstanceProcAddr() const {
  return mLibrary ? mRequest.getInstanceProcAddr : mRuntime.mGetInstanceProcAddr;
}
