/*
 * Implements the fake next layer. Each fake entry point counts its call by name in gFakeNextLayer
 * and answers from the configuration fields; the space functions also record what they created and
 * destroyed. FakeGetInstanceProcAddr records every lookup and hands out entry points from the
 * Functions table. Tests set configuration fields, run the layer, and then inspect the records.
 */
#include "FakeNextLayer.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The one shared instance that every fake entry point reads and writes.
FakeNextLayer gFakeNextLayer;

namespace {

// map::operator[] inserts a zero count for a name's first call, so that call leaves the count at
// 1.
void Count(const char* name) {
  ++gFakeNextLayer.mCalls[name];
}

// Each handle type gets its own counter, one per instantiation of the template, starting at
// 0x1000. The first XrSession and the first XrSpace are therefore both 0x1000, and the second
// XrSpace is 0x1001. Reset does not rewind these counters, so handle values keep rising across the
// tests in one program.
template <class T>
T FakeHandle() {
  static uintptr_t next = 0x1000;
  return reinterpret_cast<T>(next++);
}

XrResult XRAPI_CALL CreateSession(XrInstance, const XrSessionCreateInfo*, XrSession* session) {
  Count("xrCreateSession");
  *session = FakeHandle<XrSession>();
  return XR_SUCCESS;
}

XrResult XRAPI_CALL DestroySession(XrSession) {
  Count("xrDestroySession");
  return XR_SUCCESS;
}

XrResult XRAPI_CALL DestroyInstance(XrInstance) {
  Count("xrDestroyInstance");
  return XR_SUCCESS;
}

XrResult XRAPI_CALL EndFrame(XrSession, const XrFrameEndInfo*) {
  Count("xrEndFrame");
  return XR_SUCCESS;
}

XrResult XRAPI_CALL AcquireSwapchainImage(
  XrSwapchain,
  const XrSwapchainImageAcquireInfo*,
  uint32_t* index) {
  Count("xrAcquireSwapchainImage");
  *index = 0;
  return XR_SUCCESS;
}

XrResult XRAPI_CALL CreateReferenceSpace(
  XrSession,
  const XrReferenceSpaceCreateInfo* info,
  XrSpace* space) {
  Count("xrCreateReferenceSpace");
  // An unsupported type returns before a handle is made, so nothing is recorded except the call
  // count.
  if (gFakeNextLayer.mUnsupportedSpaces.contains(info->referenceSpaceType)) {
    return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  }
  *space = FakeHandle<XrSpace>();
  // mCreatedSpaceTypes and mCreatedSpaces grow together, so index i of one describes index i of
  // the other.
  gFakeNextLayer.mCreatedSpaceTypes.push_back(info->referenceSpaceType);
  gFakeNextLayer.mCreatedSpaces.push_back(*space);
  return XR_SUCCESS;
}

XrResult XRAPI_CALL CreateSwapchain(XrSession, const XrSwapchainCreateInfo*, XrSwapchain* swapchain) {
  Count("xrCreateSwapchain");
  *swapchain = FakeHandle<XrSwapchain>();
  return XR_SUCCESS;
}

XrResult XRAPI_CALL DestroySpace(XrSpace space) {
  Count("xrDestroySpace");
  gFakeNextLayer.mDestroyedSpaces.push_back(space);
  return XR_SUCCESS;
}

XrResult XRAPI_CALL DestroySwapchain(XrSwapchain) {
  Count("xrDestroySwapchain");
  return XR_SUCCESS;
}

XrResult XRAPI_CALL EnumerateSwapchainFormats(
  XrSession,
  uint32_t capacity,
  uint32_t* count,
  int64_t* formats) {
  Count("xrEnumerateSwapchainFormats");
  // An injected failure returns before *count is written.
  if (XR_FAILED(gFakeNextLayer.mEnumerateSwapchainFormatsResult)) {
    return gFakeNextLayer.mEnumerateSwapchainFormatsResult;
  }
  const auto& available = gFakeNextLayer.mSwapchainFormats;
  *count = static_cast<uint32_t>(available.size());
  // Follows the two-call pattern: with capacity 0 only the count is reported. With the two default
  // formats, capacity 1 writes 2 to *count and then fails with XR_ERROR_SIZE_INSUFFICIENT.
  if (capacity == 0) {
    return XR_SUCCESS;
  }
  if (capacity < available.size()) {
    return XR_ERROR_SIZE_INSUFFICIENT;
  }
  std::ranges::copy(available, formats);
  return XR_SUCCESS;
}

XrResult XRAPI_CALL EnumerateSwapchainImages(
  XrSwapchain,
  uint32_t,
  uint32_t* count,
  XrSwapchainImageBaseHeader*) {
  Count("xrEnumerateSwapchainImages");
  *count = 0;
  return XR_SUCCESS;
}

XrResult XRAPI_CALL GetInstanceProperties(XrInstance, XrInstanceProperties* properties) {
  Count("xrGetInstanceProperties");
  std::strcpy(properties->runtimeName, "Fake runtime");
  return XR_SUCCESS;
}

XrResult XRAPI_CALL GetSystemProperties(XrInstance, XrSystemId, XrSystemProperties* properties) {
  Count("xrGetSystemProperties");
  // An injected failure returns before any property is written.
  if (XR_FAILED(gFakeNextLayer.mGetSystemPropertiesResult)) {
    return gFakeNextLayer.mGetSystemPropertiesResult;
  }
  std::strcpy(properties->systemName, "Fake headset");
  properties->graphicsProperties.maxLayerCount = gFakeNextLayer.mMaxLayerCount;
  return XR_SUCCESS;
}

XrResult XRAPI_CALL LocateSpace(XrSpace, XrSpace, XrTime, XrSpaceLocation* location) {
  Count("xrLocateSpace");
  *location = gFakeNextLayer.mViewLocation;
  return XR_SUCCESS;
}

XrResult XRAPI_CALL ReleaseSwapchainImage(XrSwapchain, const XrSwapchainImageReleaseInfo*) {
  Count("xrReleaseSwapchainImage");
  return XR_SUCCESS;
}

XrResult XRAPI_CALL WaitSwapchainImage(XrSwapchain, const XrSwapchainImageWaitInfo*) {
  Count("xrWaitSwapchainImage");
  return XR_SUCCESS;
}

// A name absent from this table fails every lookup, whatever mMissingFunctions holds.
const std::pair<const char*, PFN_xrVoidFunction> Functions[] {
  {"xrCreateSession", reinterpret_cast<PFN_xrVoidFunction>(&CreateSession)},
  {"xrDestroySession", reinterpret_cast<PFN_xrVoidFunction>(&DestroySession)},
  {"xrDestroyInstance", reinterpret_cast<PFN_xrVoidFunction>(&DestroyInstance)},
  {"xrEndFrame", reinterpret_cast<PFN_xrVoidFunction>(&EndFrame)},
  {"xrAcquireSwapchainImage", reinterpret_cast<PFN_xrVoidFunction>(&AcquireSwapchainImage)},
  {"xrCreateReferenceSpace", reinterpret_cast<PFN_xrVoidFunction>(&CreateReferenceSpace)},
  {"xrCreateSwapchain", reinterpret_cast<PFN_xrVoidFunction>(&CreateSwapchain)},
  {"xrDestroySpace", reinterpret_cast<PFN_xrVoidFunction>(&DestroySpace)},
  {"xrDestroySwapchain", reinterpret_cast<PFN_xrVoidFunction>(&DestroySwapchain)},
  {"xrEnumerateSwapchainFormats", reinterpret_cast<PFN_xrVoidFunction>(&EnumerateSwapchainFormats)},
  {"xrEnumerateSwapchainImages", reinterpret_cast<PFN_xrVoidFunction>(&EnumerateSwapchainImages)},
  {"xrGetInstanceProperties", reinterpret_cast<PFN_xrVoidFunction>(&GetInstanceProperties)},
  {"xrGetSystemProperties", reinterpret_cast<PFN_xrVoidFunction>(&GetSystemProperties)},
  {"xrLocateSpace", reinterpret_cast<PFN_xrVoidFunction>(&LocateSpace)},
  {"xrReleaseSwapchainImage", reinterpret_cast<PFN_xrVoidFunction>(&ReleaseSwapchainImage)},
  {"xrWaitSwapchainImage", reinterpret_cast<PFN_xrVoidFunction>(&WaitSwapchainImage)},
};

}// namespace

// Linear search by exact name. It returns the fake's function even when mMissingFunctions lists
// the name, since only FakeGetInstanceProcAddr checks that set.
PFN_xrVoidFunction FakeFunction(const std::string& name) {
  for (const auto& [functionName, function]: Functions) {
    if (name == functionName) {
      return function;
    }
  }
  return nullptr;
}

XrResult XRAPI_CALL FakeGetInstanceProcAddr(
  XrInstance instance,
  const char* name,
  PFN_xrVoidFunction* function) {
  // Recorded before the outcome is known, so failed lookups also appear in mLookups and
  // mLookupInstances.
  gFakeNextLayer.mLookups.push_back(name);
  gFakeNextLayer.mLookupInstances.push_back(instance);
  const auto found = FakeFunction(name);
  // On failure *function is left as the caller set it.
  if (!found || gFakeNextLayer.mMissingFunctions.contains(name)) {
    return XR_ERROR_FUNCTION_UNSUPPORTED;
  }
  *function = found;
  return XR_SUCCESS;
}
