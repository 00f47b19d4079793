/*
 * Stands between the layer and a runtime's function lookup. Each lookup is forwarded to gRuntime;
 * when the lookup succeeds and the name is in the table, the meter is bound to the returned
 * function and handed back in its place.
 */
#include "MeteredNextLayer.h"

#include "FakeRuntime.h"

namespace MeteredNextLayer {

namespace {

#define CORVANE_METERED_NEXT(name) Metered<Boundary::NextLayer, #name, PFN_##name>()

const MeteredFunction NextLayerFunctions[] {
  CORVANE_METERED_NEXT(xrCreateSession),
  CORVANE_METERED_NEXT(xrDestroySession),
  CORVANE_METERED_NEXT(xrDestroyInstance),
  CORVANE_METERED_NEXT(xrEndFrame),
  CORVANE_METERED_NEXT(xrAcquireSwapchainImage),
  CORVANE_METERED_NEXT(xrCreateReferenceSpace),
  CORVANE_METERED_NEXT(xrCreateSwapchain),
  CORVANE_METERED_NEXT(xrDestroySpace),
  CORVANE_METERED_NEXT(xrDestroySwapchain),
  CORVANE_METERED_NEXT(xrEnumerateSwapchainFormats),
  CORVANE_METERED_NEXT(xrEnumerateSwapchainImages),
  CORVANE_METERED_NEXT(xrGetInstanceProperties),
  CORVANE_METERED_NEXT(xrGetSystemProperties),
  CORVANE_METERED_NEXT(xrLocateSpace),
  CORVANE_METERED_NEXT(xrReleaseSwapchainImage),
  CORVANE_METERED_NEXT(xrWaitSwapchainImage),
};

#undef CORVANE_METERED_NEXT

// Defaults to the fake runtime until SetRuntime is called.
PFN_xrGetInstanceProcAddr gRuntime {&FakeRuntime::GetInstanceProcAddr};

}// namespace

void SetRuntime(PFN_xrGetInstanceProcAddr runtime) {
  // Only later lookups use the new runtime; meters already handed out keep the functions they were
  // bound to.
  gRuntime = runtime;
}

XrResult XRAPI_CALL
GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  const auto result = gRuntime(instance, name, function);
  const auto metered = FindMetered(NextLayerFunctions, name);
  if (XR_SUCCEEDED(result) && metered) {
    metered->mBind(
      reinterpret_cast<void*>(*function), static_cast<size_t>(metered - NextLayerFunctions));
    *function = reinterpret_cast<PFN_xrVoidFunction>(metered->mMeter);
  }
  return result;
}

std::span<const MeteredFunction> Functions() {
  return NextLayerFunctions;
}

}// namespace MeteredNextLayer
