#pragma once

// Plays the OpenXR loader's part for the layer library built next to the
// test program: reads its manifest, loads the library that it names,
// negotiates, and creates instances over the fake runtime.

#include <d3d11.h>
#include <windows.h>

#include <openxr/openxr.h>
#include <openxr/openxr_loader_negotiation.h>

#include <filesystem>
#include <string>

#include "ApiLayerManifest.h"
#include "FakeRuntime.h"
#include "LoaderNegotiation.h"

inline constexpr char LayerName[] = "XR_APILAYER_app_corvane_Overlay";

// The manifest that the build writes beside the layer library, copied
// beside the program that loads the layer.
std::filesystem::path LayerManifestPath();

class LayerLibrary {
 public:
  LayerLibrary();
  LayerLibrary(const LayerLibrary&) = delete;
  LayerLibrary& operator=(const LayerLibrary&) = delete;
  // Unloads the library, so the next one starts with fresh process-wide state.
  ~LayerLibrary();

  const ApiLayerManifest& Manifest() const {
    return mManifest;
  }
  HMODULE Module() const {
    return mModule;
  }
  PFN_xrNegotiateLoaderApiLayerInterface Negotiate() const {
    return mNegotiate;
  }
  // A successful negotiation with the loader's usual values.
  const XrNegotiateApiLayerRequest& Request();

  // The game's xrCreateInstance through the layer onto the fake runtime,
  // or onto the next layer that `next` looks up.
  XrResult CreateInstance(
    XrInstance* instance,
    const char* applicationName = "HelloXR",
    PFN_xrGetInstanceProcAddr next = &FakeRuntime::GetInstanceProcAddr);
  XrInstance CreateInstance(const char* applicationName = "HelloXR");

  // The game's xrCreateSession through the layer, drawing with `device`.
  XrResult CreateSession(XrInstance instance, ID3D11Device* device, XrSession* session);

  // A function as the loader would look it up through the layer.
  template <class Function>
  Function Lookup(XrInstance instance, const char* name) {
    PFN_xrVoidFunction function {nullptr};
    if (XR_FAILED(Request().getInstanceProcAddr(instance, name, &function))) {
      return nullptr;
    }
    return reinterpret_cast<Function>(function);
  }

 private:
  ApiLayerManifest mManifest;
  HMODULE mModule {nullptr};
  PFN_xrNegotiateLoaderApiLayerInterface mNegotiate {nullptr};
  XrNegotiateApiLayerRequest mRequest {};
};
