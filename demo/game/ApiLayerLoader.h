#pragma once

// The OpenXR loader's part for one implicit API layer above a runtime: it
// reads the layer's manifest, loads the library that the manifest names,
// negotiates through the export the manifest names, and creates instances
// through the layer's xrCreateApiLayerInstance with the chain that ends at
// the runtime. The game then calls OpenXR through the functions that the
// top of the chain hands out, as it would through the loader's dispatch.
// Like the loader, it leaves the layer out while the environment variable
// that the manifest names for that is set.

#include <windows.h>

#include <openxr/openxr.h>
#include <openxr/openxr_loader_negotiation.h>

#include <wil/resource.h>

#include <filesystem>

#include "ApiLayerManifest.h"
#include "LoaderNegotiation.h"

class ApiLayerLoader {
 public:
  // Throws std::runtime_error when the manifest breaks one of the loader's
  // rules, or the layer cannot be loaded or refuses the negotiation.
  // `runtime` ends the chain; its instance creation is also called without
  // the layer.
  ApiLayerLoader(const std::filesystem::path& manifest, const NextLink& runtime);

  bool LayerEnabled() const {
    return static_cast<bool>(mLibrary);
  }
  // The layer's library; null while the layer is disabled.
  HMODULE Library() const {
    return mLibrary.get();
  }
  const ApiLayerManifest& Manifest() const {
    return mManifest;
  }

  XrResult CreateInstance(const XrInstanceCreateInfo& info, XrInstance* instance) const;
  // The top of the chain: the layer's lookup, or the runtime's without it.
  PFN_xrGetInstanceProcAddr GetInstanceProcAddr() const;

 private:
  ApiLayerManifest mManifest;
  NextLink mRuntime;
  wil::unique_hmodule mLibrary;
  XrNegotiateApiLayerRequest mRequest {};
};
