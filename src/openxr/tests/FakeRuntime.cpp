/*
 * Implements a fake OpenXR runtime for tests. GetInstanceProcAddr maps entry-point names to static
 * functions of FakeRuntimeFunctions, and each of these works on the process-wide FakeRuntime from
 * Get, mostly under one shared mutex. Handles come from a counter and key the maps of sessions,
 * spaces and swapchains, while swapchain work is handed to RuntimeSwapchain. Tests steer the
 * runtime through injected failures, callbacks, poses and location flags. EndFrame checks each
 * frame's layers with CompositionLayerRules and can record frames for later inspection.
 */
#include "FakeRuntime.h"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <wil/result.h>

#include "CompositionLayerRules.h"
#include "D3D11TestSupport.h"
#include "RuntimeEntryPoints.h"

using Microsoft::WRL::ComPtr;

struct FakeRuntimeFunctions {
  // Shorthand for the singleton that every entry point uses.
  static FakeRuntime& R() {
    return FakeRuntime::Get();
  }

  // Games may call from several threads; the calls run one at a time.
  static std::unique_lock<std::recursive_mutex> Lock() {
    // Created on first call and shared by every entry point that locks, CreateApiLayerInstance
    // included.
    static std::recursive_mutex mutex;
    return std::unique_lock {mutex};
  }

  // Takes no lock and reads no runtime state. It writes 1 to *count whether or not properties has
  // room, following the two-call pattern.
  static XrResult XRAPI_CALL EnumerateInstanceExtensionProperties(
    const char*,
    uint32_t capacity,
    uint32_t* count,
    XrExtensionProperties* properties) {
    *count = 1;
    if (capacity >= 1) {
      CopyString(properties[0].extensionName, XR_KHR_D3D11_ENABLE_EXTENSION_NAME);
      properties[0].extensionVersion = 1;
    }
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL GetInstanceProperties(
    XrInstance,
    XrInstanceProperties* properties) {
    const auto lock = Lock();
    // An injected result fails the call before anything is written to properties.
    if (XR_FAILED(R().mGetInstancePropertiesResult)) {
      return R().mGetInstancePropertiesResult;
    }
    properties->runtimeVersion = XR_MAKE_VERSION(1, 2, 3);
    CopyString(properties->runtimeName, "Corvane test runtime");
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL GetSystemProperties(
    XrInstance,
    XrSystemId,
    XrSystemProperties* properties) {
    const auto lock = Lock();
    CopyString(properties->systemName, "Test headset");
    properties->graphicsProperties.maxLayerCount = R().mMaxLayerCount;
    return XR_SUCCESS;
  }

  // Whether the call fails as injected; counts the failure down.
  static bool Fails(const char* name, XrResult& result) {
    auto& failures = R().mFailures;
    const auto it = failures.find(name);
    if (it == failures.end()) {
      return false;
    }
    result = it->second.mResult;
    if (--it->second.mCount == 0) {
      failures.erase(it);
    }
    return true;
  }

  // Callers run this before their failure check, so the hook fires even for a destroy call that
  // then fails.
  static void Destroying() {
    if (R().mOnDestroy) {
      R().mOnDestroy();
    }
  }

  static XrResult XRAPI_CALL DestroyInstance(XrInstance instance) {
    const auto lock = Lock();
    Destroying();
    if (XrResult result {}; Fails("xrDestroyInstance", result)) {
      return result;
    }
    // std::erase removes every copy of the handle and does nothing if the handle is absent.
    std::erase(R().mInstances, instance);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL CreateSession(
    XrInstance,
    const XrSessionCreateInfo* info,
    XrSession* session) {
    const auto lock = Lock();
    FakeRuntime::Session state;
    // Walks the whole next chain. If several D3D11 bindings appear, the last one's device is kept;
    // a session with none gets an empty device.
    for (auto it = static_cast<const XrBaseInStructure*>(info->next); it; it = it->next) {
      if (it->type == XR_TYPE_GRAPHICS_BINDING_D3D11_KHR) {
        state.mDevice = reinterpret_cast<const XrGraphicsBindingD3D11KHR*>(it)->device;
      }
    }
    *session = ToHandle<XrSession>(R().NewHandle());
    R().mSessionDevices.emplace(*session, std::move(state));
    R().mSessions.push_back(*session);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL DestroySession(XrSession session) {
    const auto lock = Lock();
    Destroying();
    if (XrResult result {}; Fails("xrDestroySession", result)) {
      return result;
    }
    R().mSessionDevices.erase(session);
    std::erase(R().mSessions, session);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL CreateReferenceSpace(
    XrSession,
    const XrReferenceSpaceCreateInfo* info,
    XrSpace* space) {
    const auto lock = Lock();
    *space = ToHandle<XrSpace>(R().NewHandle());
    // Stores the reference space type so that PoseOf and LocateSpace can later pick a pose and
    // flags by type. mLiveSpaces counts the spaces not yet destroyed.
    R().mSpaces.emplace(*space, info->referenceSpaceType);
    ++R().mLiveSpaces;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL DestroySpace(XrSpace space) {
    const auto lock = Lock();
    Destroying();
    // An unknown or already destroyed handle fails without touching mLiveSpaces.
    if (R().mSpaces.erase(space) == 0) {
      return XR_ERROR_HANDLE_INVALID;
    }
    --R().mLiveSpaces;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL LocateSpace(
    XrSpace space,
    XrSpace baseSpace,
    XrTime,
    XrSpaceLocation* location) {
    const auto lock = Lock();
    // Combines the inverse of the base space's pose with the space's pose to express space
    // relative to baseSpace. PoseOf throws for a handle this runtime never created.
    const auto pose
      = PoseMultiply(PoseInverse(R().PoseOf(baseSpace)), R().PoseOf(space));
    std::memcpy(&location->pose, &pose, sizeof(pose));
    // map::at throws std::out_of_range for an unknown handle.
    const auto involvesView = R().mSpaces.at(space) == XR_REFERENCE_SPACE_TYPE_VIEW
      || R().mSpaces.at(baseSpace) == XR_REFERENCE_SPACE_TYPE_VIEW;
    // Only locations that involve the view space take the configured flags; any other pair is
    // reported fully valid.
    location->locationFlags = involvesView
      ? R().mViewLocationFlags
      : XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL EnumerateSwapchainFormats(
    XrSession,
    uint32_t capacity,
    uint32_t* count,
    int64_t* formats) {
    const auto lock = Lock();
    const auto& available = R().mSwapchainFormats;
    *count = static_cast<uint32_t>(available.size());
    if (capacity == 0) {
      return XR_SUCCESS;
    }
    if (capacity < available.size()) {
      return XR_ERROR_SIZE_INSUFFICIENT;
    }
    std::ranges::copy(available, formats);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL CreateSwapchain(
    XrSession session,
    const XrSwapchainCreateInfo* info,
    XrSwapchain* swapchain) {
    const auto lock = Lock();
    // Injected failures are checked first, so a failing call uses up no handle.
    if (XrResult result {}; Fails("xrCreateSwapchain", result)) {
      return result;
    }
    // at throws if the session was never created or has been destroyed.
    const auto& device = R().mSessionDevices.at(session).mDevice;
    // A wil::ResultException from constructing the swapchain becomes XR_ERROR_RUNTIME_FAILURE.
    // *swapchain is written only after construction succeeds, and the create info is recorded only
    // on success.
    try {
      RuntimeSwapchain state {device.Get(), *info};
      *swapchain = ToHandle<XrSwapchain>(R().NewHandle());
      R().mSwapchains.emplace(*swapchain, std::move(state));
    } catch (const wil::ResultException&) {
      return XR_ERROR_RUNTIME_FAILURE;
    }
    R().mCreatedSwapchains.push_back(*info);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL DestroySwapchain(XrSwapchain swapchain) {
    const auto lock = Lock();
    Destroying();
    // Unknown handles fail here, so mDestroyedSwapchains counts only successful destructions.
    if (R().mSwapchains.erase(swapchain) == 0) {
      return XR_ERROR_HANDLE_INVALID;
    }
    ++R().mDestroyedSwapchains;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL EnumerateSwapchainImages(
    XrSwapchain swapchain,
    uint32_t capacity,
    uint32_t* count,
    XrSwapchainImageBaseHeader* images) {
    const auto lock = Lock();
    // Forwards to the swapchain state; the runtime adds only the lock and the map lookup, which
    // throws for an unknown handle.
    return R().mSwapchains.at(swapchain).EnumerateImages(capacity, count, images);
  }

  static XrResult XRAPI_CALL AcquireSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageAcquireInfo*,
    uint32_t* index) {
    const auto lock = Lock();
    if (XrResult result {}; Fails("xrAcquireSwapchainImage", result)) {
      return result;
    }
    // Acquire's result is returned unchanged, but the index is shifted afterwards by
    // mAcquiredIndexOffset. For example, image 0 with an offset of 5 is reported as 5, an index
    // the swapchain did not pick.
    const auto result = R().mSwapchains.at(swapchain).Acquire(index);
    *index += R().mAcquiredIndexOffset;
    return result;
  }

  static XrResult XRAPI_CALL WaitSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageWaitInfo* info) {
    const auto lock = Lock();
    if (XrResult result {}; Fails("xrWaitSwapchainImage", result)) {
      return result;
    }
    return R().mSwapchains.at(swapchain).Wait(*info);
  }

  static XrResult XRAPI_CALL ReleaseSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageReleaseInfo*) {
    const auto lock = Lock();
    if (XrResult result {}; Fails("xrReleaseSwapchainImage", result)) {
      return result;
    }
    return R().mSwapchains.at(swapchain).Release();
  }

  // The rules reach the runtime through captureless lambdas that call R(), so they see spaces and
  // swapchains as they are during this call. A swapchain missing from the map is reported as null.
  static XrResult CheckFrame(const XrFrameEndInfo& info) {
    const CompositionLayerRules rules {{
      .mIsSpace = [](XrSpace space) { return R().mSpaces.contains(space); },
      .mSwapchain = [](XrSwapchain swapchain) -> const RuntimeSwapchain* {
        const auto it = R().mSwapchains.find(swapchain);
        return it == R().mSwapchains.end() ? nullptr : &it->second;
      },
      .mMaxLayerCount = R().mMaxLayerCount,
    }};
    return rules.CheckFrame(info, CompositionLayerRules::Scope::QuadLayers);
  }

  static XrResult XRAPI_CALL EndFrame(XrSession, const XrFrameEndInfo* info) {
    const auto lock = Lock();
    auto& runtime = R();
    // Counted first, so frames that then fail the check are counted too.
    ++runtime.mEndFrameCalls;
    // The hook sees the frame before it is checked and runs under the lock.
    if (runtime.mOnEndFrame) {
      runtime.mOnEndFrame(*info);
    }
    const auto result = CheckFrame(*info);
    // The check's result is returned whether or not frames are recorded.
    if (!runtime.mRecordFrames) {
      return result;
    }
    FakeRuntime::Frame frame {.mResult = result, .mDisplayTime = info->displayTime};
    for (uint32_t i = 0; i < info->layerCount; ++i) {
      // Every layer's pointer is kept in mLayers; quad layers are also copied by value into
      // mQuads.
      const auto layer = info->layers[i];
      frame.mLayers.push_back(layer);
      if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
        frame.mQuads.push_back(*reinterpret_cast<const XrCompositionLayerQuad*>(layer));
      }
    }
    runtime.mFrames.push_back(std::move(frame));
    return result;
  }
};

// Constructed on first use and never replaced; Reset reassigns its fields in place, so references
// to it stay valid.
FakeRuntime& FakeRuntime::Get() {
  static FakeRuntime runtime;
  return runtime;
}

// Returns every field to its default, including mLastHandle and all injected failures. The mutex
// in Lock is separate and is not touched.
void FakeRuntime::Reset() {
  *this = FakeRuntime {};
}

// Pre-increment, so each handle is one more than the last, and no value repeats until Reset.
uint64_t FakeRuntime::NewHandle() {
  return ++mLastHandle;
}

// Only view, local and stage spaces have poses. Any other type throws std::logic_error, and an
// unknown handle makes at throw.
const Pose& FakeRuntime::PoseOf(XrSpace space) const {
  switch (mSpaces.at(space)) {
    case XR_REFERENCE_SPACE_TYPE_VIEW:
      return mViewPose;
    case XR_REFERENCE_SPACE_TYPE_LOCAL:
      return mLocalPose;
    case XR_REFERENCE_SPACE_TYPE_STAGE:
      return mStagePose;
    default:
      throw std::logic_error("Unknown reference space");
  }
}

// Succeeds without taking the lock or touching runtime state.
XrResult XRAPI_CALL FakeRuntime::BeginFrame(XrSession, const XrFrameBeginInfo*) {
  return XR_SUCCESS;
}

XrResult XRAPI_CALL FakeRuntime::CreateApiLayerInstance(
  const XrInstanceCreateInfo*,
  const XrApiLayerCreateInfo*,
  XrInstance* instance) {
  const auto lock = FakeRuntimeFunctions::Lock();
  auto& runtime = Get();
  // An injected failure returns before a handle is made or mOnCreateInstance runs.
  if (XR_FAILED(runtime.mCreateInstanceResult)) {
    return runtime.mCreateInstanceResult;
  }
  *instance = ToHandle<XrInstance>(runtime.NewHandle());
  runtime.mInstances.push_back(*instance);
  // The callback runs after the new instance is recorded, still under the lock.
  if (runtime.mOnCreateInstance) {
    runtime.mOnCreateInstance();
  }
  return XR_SUCCESS;
}

XrResult XRAPI_CALL FakeRuntime::GetInstanceProcAddr(
  XrInstance,
  const char* name,
  PFN_xrVoidFunction* function) {
  using F = FakeRuntimeFunctions;
  // Built once, on the first lookup. xrGetInstanceProcAddr maps to this very function, so the
  // looked-up pointer resolves names the same way.
  static const std::map<std::string_view, PFN_xrVoidFunction> functions {
    CORVANE_XR_FUNCTION(xrGetInstanceProcAddr, FakeRuntime::GetInstanceProcAddr),
    CORVANE_XR_FUNCTION(
      xrEnumerateInstanceExtensionProperties, F::EnumerateInstanceExtensionProperties),
    CORVANE_XR_FUNCTION(xrGetInstanceProperties, F::GetInstanceProperties),
    CORVANE_XR_FUNCTION(xrGetSystemProperties, F::GetSystemProperties),
    CORVANE_XR_FUNCTION(xrDestroyInstance, F::DestroyInstance),
    CORVANE_XR_FUNCTION(xrCreateSession, F::CreateSession),
    CORVANE_XR_FUNCTION(xrDestroySession, F::DestroySession),
    CORVANE_XR_FUNCTION(xrCreateReferenceSpace, F::CreateReferenceSpace),
    CORVANE_XR_FUNCTION(xrDestroySpace, F::DestroySpace),
    CORVANE_XR_FUNCTION(xrLocateSpace, F::LocateSpace),
    CORVANE_XR_FUNCTION(xrEnumerateSwapchainFormats, F::EnumerateSwapchainFormats),
    CORVANE_XR_FUNCTION(xrCreateSwapchain, F::CreateSwapchain),
    CORVANE_XR_FUNCTION(xrDestroySwapchain, F::DestroySwapchain),
    CORVANE_XR_FUNCTION(xrEnumerateSwapchainImages, F::EnumerateSwapchainImages),
    CORVANE_XR_FUNCTION(xrAcquireSwapchainImage, F::AcquireSwapchainImage),
    CORVANE_XR_FUNCTION(xrWaitSwapchainImage, F::WaitSwapchainImage),
    CORVANE_XR_FUNCTION(xrReleaseSwapchainImage, F::ReleaseSwapchainImage),
    CORVANE_XR_FUNCTION(xrEndFrame, F::EndFrame),
    CORVANE_XR_FUNCTION(xrBeginFrame, FakeRuntime::BeginFrame),
  };
  const auto it = functions.find(name);
  if (it == functions.end()) {
    *function = nullptr;
    return XR_ERROR_FUNCTION_UNSUPPORTED;
  }
  *function = it->second;
  return XR_SUCCESS;
}

std::vector<uint32_t> FakeRuntime::ReadLastReleasedImage(XrSwapchain swapchain) {
  const auto& state = mSwapchains.at(swapchain);
  // value() throws std::bad_optional_access if the swapchain has never released an image.
  const auto image = state.Image(state.LastReleasedImage().value());
  ComPtr<ID3D11Device> device;
  // The read-back goes through the immediate context of the image's own device, so no device has
  // to be passed in.
  image->GetDevice(&device);
  ComPtr<ID3D11DeviceContext> context;
  device->GetImmediateContext(&context);
  return ReadBack(context.Get(), image);
}
