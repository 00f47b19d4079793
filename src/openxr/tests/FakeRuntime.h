#pragma once

// An OpenXR runtime of the test tree, handed to the layer as the next layer
// of the chain: instances, sessions on the game's Direct3D 11 device,
// reference spaces with settable poses, swapchains backed by real textures
// on that device, and an xrEndFrame that records the layer list it gets and
// refuses the whole frame, as OpenXR requires, when a quad layer in it is
// invalid.
// Handles are plain numbers; every call runs on the caller's thread, one
// call at a time.

#include <d3d11_4.h>
#include <windows.h>
#include <wrl/client.h>

#include <openxr/openxr.h>
#include <openxr/openxr_loader_negotiation.h>
#include <openxr/openxr_platform.h>

#include <Pose.h>

#include "RuntimeSwapchain.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class FakeRuntime {
 public:
  // What one xrEndFrame received: the list as pointers, and a copy of
  // every quad in it (other layers are the game's and stay untouched), and
  // what the runtime answered.
  struct Frame {
    XrResult mResult {XR_SUCCESS};
    XrTime mDisplayTime {};
    std::vector<const XrCompositionLayerBaseHeader*> mLayers;
    std::vector<XrCompositionLayerQuad> mQuads;
  };

  static FakeRuntime& Get();

  // Forgets every object and restores the default behaviour.
  void Reset();

  // The next layer's two entry points as the loader hands them on.
  static XrResult XRAPI_CALL
  GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);
  static XrResult XRAPI_CALL CreateApiLayerInstance(
    const XrInstanceCreateInfo* info,
    const XrApiLayerCreateInfo* layerInfo,
    XrInstance* instance);

  // Behaviour.
  XrResult mCreateInstanceResult {XR_SUCCESS};
  XrResult mGetInstancePropertiesResult {XR_SUCCESS};
  uint32_t mMaxLayerCount {16};
  std::vector<int64_t> mSwapchainFormats {
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
    DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
  };
  // Poses of the reference spaces in one common tracking space; a space is
  // located relative to another through them.
  Pose mViewPose {{0, 0, 0, 1}, {0, 1.6f, 0}};
  Pose mLocalPose {{0, 0, 0, 1}, {0, 0, 0}};
  Pose mStagePose {{0, 0, 0, 1}, {0, -1.5f, 0}};
  XrSpaceLocationFlags mViewLocationFlags {
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT};
  bool mRecordFrames {true};
  // The next `mCount` calls of a function, by its OpenXR name, fail with
  // `mResult` and change nothing, as a runtime's failed call does.
  struct Failure {
    XrResult mResult {XR_ERROR_RUNTIME_FAILURE};
    uint32_t mCount {1};
  };
  std::map<std::string, Failure> mFailures;
  // Added to every image index that xrAcquireSwapchainImage reports: a
  // runtime that names images it never listed.
  uint32_t mAcquiredIndexOffset {0};
  // Called inside every successful instance creation, once the instance
  // exists.
  std::function<void()> mOnCreateInstance;
  // Called inside every xrEndFrame, before the frame is recorded.
  std::function<void(const XrFrameEndInfo&)> mOnEndFrame;
  // Called at the start of every xrDestroy… call.
  std::function<void()> mOnDestroy;

  // What the layer did.
  std::vector<Frame> mFrames;
  std::map<XrSwapchain, RuntimeSwapchain> mSwapchains;
  std::vector<XrSwapchainCreateInfo> mCreatedSwapchains;
  uint32_t mDestroyedSwapchains {0};
  uint32_t mEndFrameCalls {0};
  std::vector<XrInstance> mInstances;
  std::vector<XrSession> mSessions;
  uint32_t mLiveSpaces {0};

  // The pixels of the image that the layer last released, as 32-bit texels
  // in the swapchain's byte order, row by row.
  std::vector<uint32_t> ReadLastReleasedImage(XrSwapchain swapchain);
  // An otherwise unintercepted function, for checking the layer's hand-out.
  static XrResult XRAPI_CALL BeginFrame(XrSession, const XrFrameBeginInfo*);

 private:
  struct Session {
    Microsoft::WRL::ComPtr<ID3D11Device> mDevice;
  };

  uint64_t NewHandle();
  const Pose& PoseOf(XrSpace space) const;

  uint64_t mLastHandle {0x1000};
  std::map<XrSession, Session> mSessionDevices;
  std::map<XrSpace, XrReferenceSpaceType> mSpaces;

  friend struct FakeRuntimeFunctions;
};
