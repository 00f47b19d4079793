#pragma once

// The next layer (or runtime) below the layer in tests: the sixteen functions
// that the layer looks up, answering as configured and recording their calls.
// One per test program; tests reset it before use.

#include <d3d11.h>
#include <windows.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeNextLayer {
  // Configuration.
  std::set<std::string> mMissingFunctions;// lookups that fail
  std::vector<int64_t> mSwapchainFormats {
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB};
  XrResult mEnumerateSwapchainFormatsResult {XR_SUCCESS};
  std::set<XrReferenceSpaceType> mUnsupportedSpaces;
  XrResult mGetSystemPropertiesResult {XR_SUCCESS};
  uint32_t mMaxLayerCount {16};
  XrSpaceLocation mViewLocation {XR_TYPE_SPACE_LOCATION};

  // Records.
  std::vector<std::string> mLookups;
  std::vector<XrInstance> mLookupInstances;
  std::map<std::string, int> mCalls;
  std::vector<XrReferenceSpaceType> mCreatedSpaceTypes;
  std::vector<XrSpace> mCreatedSpaces;
  std::vector<XrSpace> mDestroyedSpaces;

  void Reset() {
    *this = {};
  }
};

extern FakeNextLayer gFakeNextLayer;

XrResult XRAPI_CALL FakeGetInstanceProcAddr(
  XrInstance instance,
  const char* name,
  PFN_xrVoidFunction* function);

// The fake's own implementation of the named function, or null.
PFN_xrVoidFunction FakeFunction(const std::string& name);
