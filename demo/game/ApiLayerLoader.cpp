/*
 * Loads one API layer's library and negotiates with it when constructed. Instance creation and
 * function lookup then go either through the negotiated layer or straight to the runtime,
 * depending only on whether the library was loaded.
 */
#include "ApiLayerLoader.h"

#include <fmt/format.h>

#include <stdexcept>

#include <TextConversion.h>

namespace {

bool IsSet(const std::string& variable) {
  // An empty name counts as unset, so a manifest that names no disable variable never disables the
  // layer.
  return !variable.empty() && GetEnvironmentVariableA(variable.c_str(), nullptr, 0) > 0;
}

}// namespace

ApiLayerLoader::ApiLayerLoader(const std::filesystem::path& manifest, const NextLink& runtime)
  : mManifest(ReadImplicitApiLayerManifest(manifest)), mRuntime(runtime) {
  // Returning here leaves mLibrary null, which every other method reads as the layer being
  // disabled.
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
  const auto loaderInfo = DefaultLoaderInfo();
  mRequest = EmptyApiLayerRequest();
  const auto result = negotiate(&loaderInfo, mManifest.mName.c_str(), &mRequest);
  // Both entry points are required because CreateInstance and GetInstanceProcAddr use them without
  // further checks.
  if (XR_FAILED(result) || !mRequest.getInstanceProcAddr || !mRequest.createApiLayerInstance) {
    throw std::runtime_error(fmt::format("The layer refused the negotiation: {}", result));
  }
}

XrResult ApiLayerLoader::CreateInstance(const XrInstanceCreateInfo& info, XrInstance* instance)
  const {
  if (!mLibrary) {
    return mRuntime.mCreateApiLayerInstance(&info, nullptr, instance);
  }
  return CreateInstanceThroughLayer(mRequest, mManifest.mName, mRuntime, info, instance);
}

PFN_xrGetInstanceProcAddr ApiLayerLoader::GetInstanceProcAddr() const {
  return mLibrary ? mRequest.getInstanceProcAddr : mRuntime.mGetInstanceProcAddr;
}
