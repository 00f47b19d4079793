#pragma once

// The next layer's functions (or the runtime's, when this layer is the last
// in the chain) for one instance. Every OpenXR call that the layer makes goes
// through this table, never through the loader's own entry points.

#include <d3d11.h>
#include <windows.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

// The looked-up functions, in lookup order.
#define CORVANE_OPENXR_NEXT_FUNCTIONS(IT) \
  IT(xrCreateSession) \
  IT(xrDestroySession) \
  IT(xrDestroyInstance) \
  IT(xrEndFrame) \
  IT(xrAcquireSwapchainImage) \
  IT(xrCreateReferenceSpace) \
  IT(xrCreateSwapchain) \
  IT(xrDestroySpace) \
  IT(xrDestroySwapchain) \
  IT(xrEnumerateSwapchainFormats) \
  IT(xrEnumerateSwapchainImages) \
  IT(xrGetInstanceProperties) \
  IT(xrGetSystemProperties) \
  IT(xrLocateSpace) \
  IT(xrReleaseSwapchainImage) \
  IT(xrWaitSwapchainImage)

struct OpenXRNext {
  // Looks every function up once; one that the next layer does not provide
  // is left null, and calling it is the caller's risk.
  OpenXRNext(XrInstance instance, PFN_xrGetInstanceProcAddr getInstanceProcAddr) noexcept;

  PFN_xrGetInstanceProcAddr xrGetInstanceProcAddr {nullptr};
#define CORVANE_OPENXR_NEXT_FIELD(name) PFN_##name name {nullptr};
  CORVANE_OPENXR_NEXT_FUNCTIONS(CORVANE_OPENXR_NEXT_FIELD)
#undef CORVANE_OPENXR_NEXT_FIELD
};
