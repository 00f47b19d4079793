/*
 * Implements a single-instance, single-session OpenXR runtime in process. GetInstanceProcAddr
 * hands out the static functions of DemoRuntimeFunctions, each of which holds the runtime's
 * recursive mutex through a Call and adds its time to mTicksSpent. State lives in the DemoRuntime
 * singleton: the instance handle, an event queue fed by ChangeState, the maps of spaces and
 * swapchains keyed by handles from one counter, and an optional Session holding the device, pacer,
 * head tracker, compositor, throttle and eye readback. Frames go through WaitFrame, BeginFrame and
 * EndFrame; EndFrame checks the layers, composes both eyes, queues screenshots and hands finished
 * readbacks to the PNG writer.
 */
#include "DemoRuntime.h"

#include <dxgi.h>

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <wil/result.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "CompositionLayerRules.h"
#include "RuntimeEntryPoints.h"
#include "XrResultName.h"

using Microsoft::WRL::ComPtr;

namespace {

// Swapchain formats offered in this order, sRGB first; CreateSwapchain accepts only these.
constexpr std::array<int64_t, 4> SwapchainFormats {
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
  DXGI_FORMAT_B8G8R8A8_UNORM,
  DXGI_FORMAT_R8G8B8A8_UNORM,
};
// Largest image side in pixels, reported as the system's and each view's maximum, and enforced by
// CreateSwapchain.
constexpr uint32_t MaxImageSize = 4096;

// The two-call idiom of OpenXR's enumerations.
template <class T, class Fill>
XrResult Enumerate(uint32_t capacity, uint32_t* count, T* items, size_t size, Fill fill) {
  *count = static_cast<uint32_t>(size);
  // The count is set before either check, so a caller with capacity 1 for 2 views gets
  // XR_ERROR_SIZE_INSUFFICIENT with *count = 2; capacity 0 is the count query.
  if (capacity == 0) {
    return XR_SUCCESS;
  }
  if (capacity < size) {
    return XR_ERROR_SIZE_INSUFFICIENT;
  }
  for (size_t i = 0; i < size; ++i) {
    fill(items[i], i);
  }
  return XR_SUCCESS;
}

// LUID of the first adapter that DXGI enumerates, reported as the adapter for the game's device; a
// failing DXGI call throws.
LUID DefaultAdapterLuid() {
  ComPtr<IDXGIFactory1> factory;
  THROW_IF_FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
  ComPtr<IDXGIAdapter1> adapter;
  THROW_IF_FAILED(factory->EnumAdapters1(0, &adapter));
  DXGI_ADAPTER_DESC1 desc {};
  THROW_IF_FAILED(adapter->GetDesc1(&desc));
  return desc.AdapterLuid;
}

}// namespace

// Holds the OpenXR entry points as static functions that all act on the DemoRuntime singleton; R
// is short for it.
struct DemoRuntimeFunctions {
  static DemoRuntime& R() {
    return DemoRuntime::Get();
  }

  // One call into the runtime: one at a time, and its time counted.
  class Call {
   public:
    // The lock is recursive because entry points nest on one thread: DestroyInstance calls
    // DestroySession, which makes a Call of its own.
    Call() : mLock(R().mMutex), mStart(FramePacer::Counter()) {
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // Runs before mLock is destroyed, so the time is added while the lock is still held.
    ~Call() {
      R().mTicksSpent += FramePacer::Counter() - mStart;
    }

   private:
    std::unique_lock<std::recursive_mutex> mLock;
    int64_t mStart;
  };

  // A null handle never matches, even before any instance exists, when mInstance is null too.
  static bool IsInstance(XrInstance instance) {
    return instance != XR_NULL_HANDLE && instance == R().mInstance;
  }
  // The session when it is this runtime's and running.
  static XrResult FindRunningSession(XrSession session, DemoRuntime::Session*& state) {
    // Unknown handle gives HANDLE_INVALID; a known session not yet begun or already ended gives
    // SESSION_NOT_RUNNING.
    state = FindSession(session);
    if (!state) {
      return XR_ERROR_HANDLE_INVALID;
    }
    return state->mRunning ? XR_SUCCESS : XR_ERROR_SESSION_NOT_RUNNING;
  }

  static XrResult CheckSystem(XrInstance instance, XrSystemId systemId) {
    if (!IsInstance(instance)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    return systemId == DemoRuntime::SystemId ? XR_SUCCESS : XR_ERROR_SYSTEM_INVALID;
  }

  // At most one session exists, so matching its handle is the whole lookup.
  static DemoRuntime::Session* FindSession(XrSession session) {
    auto& current = R().mSession;
    return current && session != XR_NULL_HANDLE && current->mHandle == session ? &*current
                                                                                : nullptr;
  }

  static XrResult XRAPI_CALL EnumerateInstanceExtensionProperties(
    const char* layerName,
    uint32_t capacity,
    uint32_t* count,
    XrExtensionProperties* properties) {
    const Call call;
    // The runtime offers no layers of its own, so any named layer is absent.
    if (layerName) {
      return XR_ERROR_API_LAYER_NOT_PRESENT;
    }
    return Enumerate(capacity, count, properties, 1, [](XrExtensionProperties& p, size_t) {
      CopyString(p.extensionName, XR_KHR_D3D11_ENABLE_EXTENSION_NAME);
      p.extensionVersion = XR_KHR_D3D11_enable_SPEC_VERSION;
    });
  }

  static XrResult XRAPI_CALL DestroyInstance(XrInstance instance) {
    const Call call;
    if (!IsInstance(instance)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    // Destroying the instance also destroys its session, which writes its final images first.
    if (R().mSession) {
      DestroySession(R().mSession->mHandle);
    }
    R().mInstance = XR_NULL_HANDLE;
    R().mGraphicsRequirementsQueried = false;
    // Drops undelivered events so that a new instance starts with an empty queue.
    R().mEvents.clear();
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL GetInstanceProperties(
    XrInstance instance,
    XrInstanceProperties* properties) {
    const Call call;
    if (!IsInstance(instance)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    properties->runtimeVersion = XR_MAKE_VERSION(1, 0, 0);
    CopyString(properties->runtimeName, "Corvane demo runtime");
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL PollEvent(XrInstance instance, XrEventDataBuffer* buffer) {
    const Call call;
    if (!IsInstance(instance)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    auto& events = R().mEvents;
    if (events.empty()) {
      return XR_EVENT_UNAVAILABLE;
    }
    // Copies the front event, the size of one queued element, into the caller's buffer and then
    // removes it.
    std::memcpy(buffer, &events.front(), sizeof(events.front()));
    events.pop_front();
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL GetSystem(
    XrInstance instance,
    const XrSystemGetInfo* info,
    XrSystemId* systemId) {
    const Call call;
    if (!IsInstance(instance)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) {
      return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
    }
    *systemId = DemoRuntime::SystemId;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL GetSystemProperties(
    XrInstance instance,
    XrSystemId systemId,
    XrSystemProperties* properties) {
    const Call call;
    if (const auto result = CheckSystem(instance, systemId); XR_FAILED(result)) {
      return result;
    }
    properties->systemId = systemId;
    properties->vendorId = 0;
    CopyString(properties->systemName, "Corvane demo headset");
    // Image sides capped at MaxImageSize and layers at MaxLayerCount, the same limit EndFrame's
    // checks use.
    properties->graphicsProperties = {MaxImageSize, MaxImageSize, DemoRuntime::MaxLayerCount};
    properties->trackingProperties = {XR_TRUE, XR_TRUE};
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL EnumerateViewConfigurations(
    XrInstance instance,
    XrSystemId systemId,
    uint32_t capacity,
    uint32_t* count,
    XrViewConfigurationType* types) {
    const Call call;
    if (const auto result = CheckSystem(instance, systemId); XR_FAILED(result)) {
      return result;
    }
    return Enumerate(capacity, count, types, 1, [](XrViewConfigurationType& type, size_t) {
      type = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    });
  }

  static XrResult XRAPI_CALL EnumerateViewConfigurationViews(
    XrInstance instance,
    XrSystemId systemId,
    XrViewConfigurationType type,
    uint32_t capacity,
    uint32_t* count,
    XrViewConfigurationView* views) {
    const Call call;
    if (const auto result = CheckSystem(instance, systemId); XR_FAILED(result)) {
      return result;
    }
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
      return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    const auto& options = R().mOptions;
    // Two identical views, left and right, each recommending the configured eye size and a single
    // sample.
    return Enumerate(capacity, count, views, 2, [&options](XrViewConfigurationView& view, size_t) {
      view.recommendedImageRectWidth = options.mEyeWidth;
      view.maxImageRectWidth = MaxImageSize;
      view.recommendedImageRectHeight = options.mEyeHeight;
      view.maxImageRectHeight = MaxImageSize;
      view.recommendedSwapchainSampleCount = 1;
      view.maxSwapchainSampleCount = 1;
    });
  }

  static XrResult XRAPI_CALL EnumerateEnvironmentBlendModes(
    XrInstance instance,
    XrSystemId systemId,
    XrViewConfigurationType,
    uint32_t capacity,
    uint32_t* count,
    XrEnvironmentBlendMode* modes) {
    const Call call;
    if (const auto result = CheckSystem(instance, systemId); XR_FAILED(result)) {
      return result;
    }
    return Enumerate(capacity, count, modes, 1, [](XrEnvironmentBlendMode& mode, size_t) {
      mode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    });
  }

  static XrResult XRAPI_CALL GetD3D11GraphicsRequirements(
    XrInstance instance,
    XrSystemId systemId,
    XrGraphicsRequirementsD3D11KHR* requirements) {
    const Call call;
    if (const auto result = CheckSystem(instance, systemId); XR_FAILED(result)) {
      return result;
    }
    requirements->adapterLuid = DefaultAdapterLuid();
    requirements->minFeatureLevel = D3D_FEATURE_LEVEL_11_0;
    // CreateSession refuses to run until this has been called on the instance.
    R().mGraphicsRequirementsQueried = true;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL CreateSession(
    XrInstance instance,
    const XrSessionCreateInfo* info,
    XrSession* session) {
    const Call call;
    auto& runtime = R();
    if (const auto result = CheckSystem(instance, info->systemId); XR_FAILED(result)) {
      return result;
    }
    if (!runtime.mGraphicsRequirementsQueried) {
      return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
    }
    // One session per runtime; a second create fails until the first is destroyed.
    if (runtime.mSession) {
      return XR_ERROR_LIMIT_REACHED;
    }
    ComPtr<ID3D11Device> device;
    // Walks the next chain for a D3D11 binding; a later binding replaces an earlier one, and
    // QueryInterface gives the session its own reference.
    for (auto it = static_cast<const XrBaseInStructure*>(info->next); it; it = it->next) {
      if (it->type == XR_TYPE_GRAPHICS_BINDING_D3D11_KHR) {
        const auto binding = reinterpret_cast<const XrGraphicsBindingD3D11KHR*>(it);
        if (!binding->device || FAILED(binding->device->QueryInterface(IID_PPV_ARGS(&device)))) {
          return XR_ERROR_GRAPHICS_DEVICE_INVALID;
        }
      }
    }
    // No D3D11 binding anywhere in the chain.
    if (!device) {
      return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    const auto& options = runtime.mOptions;
    auto& state = runtime.mSession.emplace();
    state.mHandle = ToHandle<XrSession>(runtime.NewHandle());
    state.mDevice = device;
    state.mPacer = std::make_unique<FramePacer>(options.mFrameRate);
    state.mHead = std::make_unique<HeadTracker>(
      options.mHeadMotion, FramePacer::ToXrTime(FramePacer::Counter()));
    state.mCompositor
      = std::make_unique<FrameCompositor>(device.Get(), options.mEyeWidth, options.mEyeHeight);
    device->GetImmediateContext(&state.mContext);
    state.mThrottle = std::make_unique<GpuFrameThrottle>(device.Get());
    // Built last, because it copies the compositor's two eye images.
    state.mEyeReadback = std::make_unique<EyeImageReadback>(
      device.Get(),
      EyeImageReadback::Eyes {state.mCompositor->EyeImage(0), state.mCompositor->EyeImage(1)});
    *session = state.mHandle;
    // The game polls IDLE and then READY, and BeginSession requires READY.
    runtime.ChangeState(XR_SESSION_STATE_IDLE);
    runtime.ChangeState(XR_SESSION_STATE_READY);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL DestroySession(XrSession session) {
    const Call call;
    auto& runtime = R();
    const auto state = FindSession(session);
    if (!state) {
      return XR_ERROR_HANDLE_INVALID;
    }
    // If EndSession already wrote the final images they are not written again; a session destroyed
    // without EndSession gets them here.
    if (state->mFrameIndex > 0 && !state->mFinalImagesWritten) {
      runtime.WriteEyeImages(L"composed");
    }
    // Waits for outstanding readbacks and flushes the writer before the session's D3D objects go
    // away.
    runtime.WriteReadEyeImages(true);
    runtime.mImageWriter.Flush();
    // Swapchains and spaces go with the session.
    runtime.mSwapchains.clear();
    runtime.mSpaces.clear();
    runtime.mSession.reset();
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL BeginSession(XrSession session, const XrSessionBeginInfo* info) {
    const Call call;
    const auto state = FindSession(session);
    if (!state) {
      return XR_ERROR_HANDLE_INVALID;
    }
    if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
      return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    if (state->mRunning) {
      return XR_ERROR_SESSION_RUNNING;
    }
    // Only a session still at READY may begin; after EndSession the state is EXITING, so a session
    // cannot begin twice.
    if (state->mState != XR_SESSION_STATE_READY) {
      return XR_ERROR_SESSION_NOT_READY;
    }
    state->mRunning = true;
    // Moves straight on to FOCUSED, queuing one event per step, so WaitFrame reports shouldRender
    // from the first frame.
    for (const auto next: {
           XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}) {
      R().ChangeState(next);
    }
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL RequestExitSession(XrSession session) {
    const Call call;
    DemoRuntime::Session* state {nullptr};
    if (const auto result = FindRunningSession(session, state); XR_FAILED(result)) {
      return result;
    }
    // Steps back down to STOPPING, the state EndSession requires.
    for (const auto next: {
           XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}) {
      R().ChangeState(next);
    }
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL EndSession(XrSession session) {
    const Call call;
    auto& runtime = R();
    DemoRuntime::Session* state {nullptr};
    if (const auto result = FindRunningSession(session, state); XR_FAILED(result)) {
      return result;
    }
    // EndSession is allowed only after RequestExitSession has reached STOPPING.
    if (state->mState != XR_SESSION_STATE_STOPPING) {
      return XR_ERROR_SESSION_NOT_STOPPING;
    }
    state->mRunning = false;
    // Writes the last composed images and waits for every readback, so the files exist once the
    // game sees EXITING.
    if (state->mFrameIndex > 0) {
      runtime.WriteEyeImages(L"composed");
      runtime.WriteReadEyeImages(true);
      runtime.mImageWriter.Flush();
      state->mFinalImagesWritten = true;
    }
    runtime.ChangeState(XR_SESSION_STATE_IDLE);
    runtime.ChangeState(XR_SESSION_STATE_EXITING);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL CreateReferenceSpace(
    XrSession session,
    const XrReferenceSpaceCreateInfo* info,
    XrSpace* space) {
    const Call call;
    if (!FindSession(session)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    switch (info->referenceSpaceType) {
      case XR_REFERENCE_SPACE_TYPE_VIEW:
      case XR_REFERENCE_SPACE_TYPE_LOCAL:
      case XR_REFERENCE_SPACE_TYPE_STAGE:
        break;
      default:
        return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    }
    if (!IsValidPose(info->poseInReferenceSpace)) {
      return XR_ERROR_POSE_INVALID;
    }
    *space = ToHandle<XrSpace>(R().NewHandle());
    // A space stores only its type and offset; its pose at a given time is worked out in
    // SpacePose.
    R().mSpaces.emplace(
      *space,
      DemoRuntime::Space {
        info->referenceSpaceType, std::bit_cast<Pose>(info->poseInReferenceSpace)});
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL DestroySpace(XrSpace space) {
    const Call call;
    return R().mSpaces.erase(space) == 1 ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
  }

  static XrResult XRAPI_CALL LocateSpace(
    XrSpace space,
    XrSpace baseSpace,
    XrTime time,
    XrSpaceLocation* location) {
    const Call call;
    auto& runtime = R();
    // Both spaces must exist; SpacePose reads the session's head tracker for view spaces.
    if (!runtime.mSpaces.contains(space) || !runtime.mSpaces.contains(baseSpace)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    if (time <= 0) {
      return XR_ERROR_TIME_INVALID;
    }
    // The space's pose in the base: inverse(base) times space, both taken relative to LOCAL at the
    // given time.
    const auto pose = PoseMultiply(
      PoseInverse(runtime.SpacePose(baseSpace, time)), runtime.SpacePose(space, time));
    location->pose = std::bit_cast<XrPosef>(pose);
    // Always reported as valid and tracked.
    location->locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT
      | XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT
      | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL LocateViews(
    XrSession session,
    const XrViewLocateInfo* info,
    XrViewState* viewState,
    uint32_t capacity,
    uint32_t* count,
    XrView* views) {
    const Call call;
    auto& runtime = R();
    const auto state = FindSession(session);
    if (!state || !runtime.mSpaces.contains(info->space)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
      return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    if (info->displayTime <= 0) {
      return XR_ERROR_TIME_INVALID;
    }
    // The head tracker's views share SpacePose's frame, so the inverse of the requested space's
    // pose moves them into that space.
    const auto toSpace = PoseInverse(runtime.SpacePose(info->space, info->displayTime));
    const auto located = state->mHead->Views(info->displayTime);
    viewState->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT
      | XR_VIEW_STATE_POSITION_VALID_BIT | XR_VIEW_STATE_ORIENTATION_TRACKED_BIT
      | XR_VIEW_STATE_POSITION_TRACKED_BIT;
    return Enumerate(capacity, count, views, located.size(), [&](XrView& view, size_t i) {
      view.pose = std::bit_cast<XrPosef>(
        PoseMultiply(toSpace, std::bit_cast<Pose>(located[i].pose)));
      view.fov = located[i].fov;
    });
  }

  static XrResult XRAPI_CALL EnumerateSwapchainFormats(
    XrSession session,
    uint32_t capacity,
    uint32_t* count,
    int64_t* formats) {
    const Call call;
    if (!FindSession(session)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    return Enumerate(
      capacity, count, formats, SwapchainFormats.size(), [](int64_t& format, size_t i) {
        format = SwapchainFormats[i];
      });
  }

  static XrResult XRAPI_CALL CreateSwapchain(
    XrSession session,
    const XrSwapchainCreateInfo* info,
    XrSwapchain* swapchain) {
    const Call call;
    const auto state = FindSession(session);
    if (!state) {
      return XR_ERROR_HANDLE_INVALID;
    }
    // The requested format must be one of those offered.
    if (std::ranges::find(SwapchainFormats, info->format) == SwapchainFormats.end()) {
      return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    }
    // Only plain 2D images: one sample, one face, one array slice and one mip.
    if (info->width == 0 || info->height == 0 || info->width > MaxImageSize
        || info->height > MaxImageSize || info->sampleCount != 1 || info->faceCount != 1
        || info->arraySize != 1 || info->mipCount != 1) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    try {
      // Each image gets a shader view for the compositor; a D3D failure throws and becomes
      // XR_ERROR_RUNTIME_FAILURE before any handle is handed out.
      DemoRuntime::Swapchain created {RuntimeSwapchain {state->mDevice.Get(), *info}, {}};
      // The view uses the swapchain's own format, so an sRGB format is read with sRGB decoding.
      const D3D11_SHADER_RESOURCE_VIEW_DESC view {
        .Format = static_cast<DXGI_FORMAT>(info->format),
        .ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D,
        .Texture2D = {0, 1},
      };
      for (uint32_t i = 0; i < created.mImages.ImageCount(); ++i) {
        THROW_IF_FAILED(state->mDevice->CreateShaderResourceView(
          created.mImages.Image(i), &view, &created.mViews.emplace_back()));
      }
      *swapchain = ToHandle<XrSwapchain>(R().NewHandle());
      R().mSwapchains.emplace(*swapchain, std::move(created));
    } catch (const wil::ResultException&) {
      return XR_ERROR_RUNTIME_FAILURE;
    }
    return XR_SUCCESS;
  }

  // Takes no lock: its callers are entry points and EndFrame's callbacks, which already hold it.
  static DemoRuntime::Swapchain* FindSwapchain(XrSwapchain swapchain) {
    const auto it = R().mSwapchains.find(swapchain);
    return it == R().mSwapchains.end() ? nullptr : &it->second;
  }

  static XrResult XRAPI_CALL DestroySwapchain(XrSwapchain swapchain) {
    const Call call;
    return R().mSwapchains.erase(swapchain) == 1 ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
  }

  static XrResult XRAPI_CALL EnumerateSwapchainImages(
    XrSwapchain swapchain,
    uint32_t capacity,
    uint32_t* count,
    XrSwapchainImageBaseHeader* images) {
    const Call call;
    const auto found = FindSwapchain(swapchain);
    return found ? found->mImages.EnumerateImages(capacity, count, images)
                 : XR_ERROR_HANDLE_INVALID;
  }

  static XrResult XRAPI_CALL AcquireSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageAcquireInfo*,
    uint32_t* index) {
    const Call call;
    const auto found = FindSwapchain(swapchain);
    return found ? found->mImages.Acquire(index) : XR_ERROR_HANDLE_INVALID;
  }

  static XrResult XRAPI_CALL WaitSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageWaitInfo* info) {
    const Call call;
    const auto found = FindSwapchain(swapchain);
    return found ? found->mImages.Wait(*info) : XR_ERROR_HANDLE_INVALID;
  }

  static XrResult XRAPI_CALL ReleaseSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageReleaseInfo*) {
    const Call call;
    const auto found = FindSwapchain(swapchain);
    return found ? found->mImages.Release() : XR_ERROR_HANDLE_INVALID;
  }

  // Waits outside the lock, so that other threads may call meanwhile, and
  // the waits do not count as the runtime's time.
  static XrResult XRAPI_CALL WaitFrame(
    XrSession session,
    const XrFrameWaitInfo*,
    XrFrameState* frameState) {
    // The pacer, throttle and context are copied out under a first lock, and the waits below run
    // with no lock held.
    FramePacer* pacer {nullptr};
    GpuFrameThrottle* throttle {nullptr};
    ID3D11DeviceContext* context {nullptr};
    {
      const Call call;
      DemoRuntime::Session* state {nullptr};
      if (const auto result = FindRunningSession(session, state); XR_FAILED(result)) {
        return result;
      }
      pacer = state->mPacer.get();
      throttle = state->mThrottle.get();
      context = state->mContext.Get();
    }
    // Waits first for the GPU to catch up on queued frames, then for the pacer's next display
    // slot.
    throttle->WaitForGpu(context);
    const auto frame = pacer->WaitForNextFrame();
    const Call call;
    // The session is looked up again after the waits; if it was destroyed meanwhile, the frame
    // state is left unfilled and SESSION_LOST is returned.
    const auto state = FindSession(session);
    if (!state) {
      return XR_ERROR_SESSION_LOST;
    }
    // Each WaitFrame allows one BeginFrame.
    state->mWaited = true;
    frameState->predictedDisplayTime = frame.mPredictedDisplayTime;
    frameState->predictedDisplayPeriod = frame.mPeriod;
    // True from BeginSession on, since the state is FOCUSED; false once RequestExitSession has
    // stepped down to SYNCHRONIZED and STOPPING.
    frameState->shouldRender = state->mState == XR_SESSION_STATE_VISIBLE
      || state->mState == XR_SESSION_STATE_FOCUSED;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL BeginFrame(XrSession session, const XrFrameBeginInfo*) {
    const Call call;
    DemoRuntime::Session* state {nullptr};
    if (const auto result = FindRunningSession(session, state); XR_FAILED(result)) {
      return result;
    }
    if (!state->mWaited) {
      return XR_ERROR_CALL_ORDER_INVALID;
    }
    // Cleared so that a second BeginFrame without another WaitFrame fails with CALL_ORDER_INVALID.
    state->mWaited = false;
    // A frame begun and never ended is dropped.
    return std::exchange(state->mBegun, true) ? XR_FRAME_DISCARDED : XR_SUCCESS;
  }

  static XrResult XRAPI_CALL EndFrame(XrSession session, const XrFrameEndInfo* info) {
    const Call call;
    auto& runtime = R();
    DemoRuntime::Session* state {nullptr};
    if (const auto result = FindRunningSession(session, state); XR_FAILED(result)) {
      return result;
    }
    // Clears mBegun, so each BeginFrame allows one EndFrame.
    if (!std::exchange(state->mBegun, false)) {
      return XR_ERROR_CALL_ORDER_INVALID;
    }
    auto& report = runtime.mLastFrame;
    // The report is reset for every EndFrame that passes the order checks, refused frames
    // included, so LastFrame describes the latest one.
    report = {
      .mIndex = ++state->mFrameIndex,
      .mDisplayTime = info->displayTime,
      .mLayerCount = info->layerCount,
    };
    try {
      runtime.EndFrame(*info, report);
    } catch (const wil::ResultException& error) {
      std::fprintf(stderr, "demo runtime: frame %llu failed: %s\n",
        static_cast<unsigned long long>(report.mIndex), error.what());
      report.mResult = XR_ERROR_RUNTIME_FAILURE;
    }
    return report.mResult;
  }
};

DemoRuntime& DemoRuntime::Get() {
  // Built on first use, one per process.
  static DemoRuntime runtime;
  return runtime;
}

void DemoRuntime::Configure(const Options& options) {
  // Eye size, frame rate and head motion take effect at the next CreateSession; the output folder
  // and screenshot interval are read at every frame.
  const std::lock_guard lock {mMutex};
  mOptions = options;
}

DemoRuntime::FrameReport DemoRuntime::LastFrame() const {
  const std::lock_guard lock {mMutex};
  return mLastFrame;
}

uint64_t DemoRuntime::NewHandle() {
  // Handles of every kind come from this one counter, so an instance, a session, a space and a
  // swapchain never share a value.
  return ++mLastHandle;
}

// Pose relative to LOCAL at a time: VIEW follows the head, STAGE lies SeatedHeadHeight below
// LOCAL, and LOCAL is the origin; the space's own offset is applied after that. A STAGE space with
// an identity offset sits at y = -SeatedHeadHeight.
Pose DemoRuntime::SpacePose(XrSpace space, XrTime time) const {
  const auto& found = mSpaces.at(space);
  Pose reference = PoseIdentity();
  switch (found.mType) {
    case XR_REFERENCE_SPACE_TYPE_VIEW:
      reference = mSession->mHead->HeadPose(time);
      break;
    case XR_REFERENCE_SPACE_TYPE_STAGE:
      reference.position.y = -HeadTracker::SeatedHeadHeight;
      break;
    default:
      break;
  }
  return PoseMultiply(reference, found.mPoseInReferenceSpace);
}

void DemoRuntime::ChangeState(XrSessionState state) {
  // Requires a session; records the new state and queues its event, and callers step through each
  // state in turn so the game sees every change.
  mSession->mState = state;
  mEvents.push_back({
    .type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED,
    .session = mSession->mHandle,
    .state = state,
    .time = FramePacer::ToXrTime(FramePacer::Counter()),
  });
}

void DemoRuntime::EndFrame(const XrFrameEndInfo& info, FrameReport& report) {
  // Lets the layer checks look up this runtime's spaces and swapchains, with the layer limit
  // reported in the system properties.
  const CompositionLayerRules rules {{
    .mIsSpace = [this](XrSpace space) { return mSpaces.contains(space); },
    .mSwapchain = [this](XrSwapchain swapchain) -> const RuntimeSwapchain* {
      const auto found = DemoRuntimeFunctions::FindSwapchain(swapchain);
      return found ? &found->mImages : nullptr;
    },
    .mMaxLayerCount = MaxLayerCount,
  }};
  // A refused frame is logged and returned as the frame's result before anything is counted or
  // composed.
  report.mResult = rules.CheckFrame(info, CompositionLayerRules::Scope::WholeFrame);
  if (XR_FAILED(report.mResult)) {
    std::fprintf(stderr, "demo runtime: frame %llu refused: %s\n",
      static_cast<unsigned long long>(report.mIndex), XrResultName(report.mResult).c_str());
    return;
  }
  for (uint32_t i = 0; i < info.layerCount; ++i) {
    // Counts the quad layers; the comparison adds 0 or 1.
    report.mQuadCount += info.layers[i]->type == XR_TYPE_COMPOSITION_LAYER_QUAD;
  }

  // The head tracker's views at the frame's display time, the same ones LocateViews starts from
  // for that time.
  const auto views = mSession->mHead->Views(info.displayTime);
  const std::array<EyeProjection, FrameCompositor::EyeCount> eyes {
    EyeProjection {views[0]}, EyeProjection {views[1]}};
  const FrameCompositor::Resolver resolver {
    .mImage = [](const XrSwapchainSubImage& subImage) {
      // Samples the image last released on the layer's swapchain, through the shader view made for
      // it in CreateSwapchain.
      const auto& swapchain = *DemoRuntimeFunctions::FindSwapchain(subImage.swapchain);
      const auto& created = swapchain.mImages.CreateInfo();
      return FrameCompositor::LayerImage {
        swapchain.mViews.at(*swapchain.mImages.LastReleasedImage()).Get(),
        created.width,
        created.height,
      };
    },
    .mSpacePose = [this, &info](XrSpace space) { return SpacePose(space, info.displayTime); },
  };
  mSession->mCompositor->Compose(info, eyes, resolver);

  // With interval 5, frames 5, 10 and 15 are also written as frame-000005 and so on; 0 turns this
  // off.
  const auto interval = mOptions.mScreenshotInterval;
  if (interval && report.mIndex % interval == 0) {
    WriteEyeImages(fmt::format(L"frame-{:06}", report.mIndex));
  }
  // Marks the frame on the GPU queue so that the next WaitFrame's WaitForGpu can wait for it.
  mSession->mThrottle->FrameQueued(mSession->mContext.Get());
  // Collects only the readbacks already done, without waiting, so screenshots are written as the
  // GPU finishes them.
  WriteReadEyeImages(false);
}

void DemoRuntime::WriteEyeImages(const std::wstring& name) {
  // An empty output folder turns off every PNG; no readback is requested.
  if (mOptions.mOutputFolder.empty()) {
    return;
  }
  mSession->mEyeReadback->Request(mSession->mContext.Get(), name);
}

void DemoRuntime::WriteReadEyeImages(bool wait) {
  mSession->mEyeReadback->Collect(
    mSession->mContext.Get(), wait, [this](const std::wstring& name, size_t eye, PngImage image) {
      mImageWriter.Write(
        mOptions.mOutputFolder / fmt::format(L"{}-{}.png", name, eye == 0 ? L"left" : L"right"),
        std::move(image));
    });
}

XrResult XRAPI_CALL DemoRuntime::CreateApiLayerInstance(
  const XrInstanceCreateInfo* info,
  const XrApiLayerCreateInfo*,
  XrInstance* instance) {
  const DemoRuntimeFunctions::Call call;
  auto& runtime = Get();
  // One instance per process until DestroyInstance clears mInstance.
  if (runtime.mInstance != XR_NULL_HANDLE) {
    return XR_ERROR_LIMIT_REACHED;
  }
  if (XR_VERSION_MAJOR(info->applicationInfo.apiVersion) != 1) {
    return XR_ERROR_API_VERSION_UNSUPPORTED;
  }
  if (info->applicationInfo.applicationName[0] == '\0') {
    return XR_ERROR_NAME_INVALID;
  }
  // Any API layer enabled in the create info is refused here.
  if (info->enabledApiLayerCount != 0) {
    return XR_ERROR_API_LAYER_NOT_PRESENT;
  }
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    // D3D11 enable is the only extension; any other name fails the create.
    if (std::string_view {info->enabledExtensionNames[i]} != XR_KHR_D3D11_ENABLE_EXTENSION_NAME) {
      return XR_ERROR_EXTENSION_NOT_PRESENT;
    }
  }
  *instance = ToHandle<XrInstance>(runtime.NewHandle());
  runtime.mInstance = *instance;
  return XR_SUCCESS;
}

XrResult XRAPI_CALL DemoRuntime::GetInstanceProcAddr(
  XrInstance instance,
  const char* name,
  PFN_xrVoidFunction* function) {
  using F = DemoRuntimeFunctions;
  const F::Call call;
  // The name-to-function table is built once, on the first lookup.
  static const std::unordered_map<std::string_view, PFN_xrVoidFunction> functions {
    CORVANE_XR_FUNCTION(xrGetInstanceProcAddr, DemoRuntime::GetInstanceProcAddr),
    CORVANE_XR_FUNCTION(
      xrEnumerateInstanceExtensionProperties, F::EnumerateInstanceExtensionProperties),
    CORVANE_XR_FUNCTION(xrDestroyInstance, F::DestroyInstance),
    CORVANE_XR_FUNCTION(xrGetInstanceProperties, F::GetInstanceProperties),
    CORVANE_XR_FUNCTION(xrPollEvent, F::PollEvent),
    CORVANE_XR_FUNCTION(xrGetSystem, F::GetSystem),
    CORVANE_XR_FUNCTION(xrGetSystemProperties, F::GetSystemProperties),
    CORVANE_XR_FUNCTION(xrEnumerateViewConfigurations, F::EnumerateViewConfigurations),
    CORVANE_XR_FUNCTION(
      xrEnumerateViewConfigurationViews, F::EnumerateViewConfigurationViews),
    CORVANE_XR_FUNCTION(xrEnumerateEnvironmentBlendModes, F::EnumerateEnvironmentBlendModes),
    CORVANE_XR_FUNCTION(xrGetD3D11GraphicsRequirementsKHR, F::GetD3D11GraphicsRequirements),
    CORVANE_XR_FUNCTION(xrCreateSession, F::CreateSession),
    CORVANE_XR_FUNCTION(xrDestroySession, F::DestroySession),
    CORVANE_XR_FUNCTION(xrBeginSession, F::BeginSession),
    CORVANE_XR_FUNCTION(xrRequestExitSession, F::RequestExitSession),
    CORVANE_XR_FUNCTION(xrEndSession, F::EndSession),
    CORVANE_XR_FUNCTION(xrCreateReferenceSpace, F::CreateReferenceSpace),
    CORVANE_XR_FUNCTION(xrDestroySpace, F::DestroySpace),
    CORVANE_XR_FUNCTION(xrLocateSpace, F::LocateSpace),
    CORVANE_XR_FUNCTION(xrLocateViews, F::LocateViews),
    CORVANE_XR_FUNCTION(xrEnumerateSwapchainFormats, F::EnumerateSwapchainFormats),
    CORVANE_XR_FUNCTION(xrCreateSwapchain, F::CreateSwapchain),
    CORVANE_XR_FUNCTION(xrDestroySwapchain, F::DestroySwapchain),
    CORVANE_XR_FUNCTION(xrEnumerateSwapchainImages, F::EnumerateSwapchainImages),
    CORVANE_XR_FUNCTION(xrAcquireSwapchainImage, F::AcquireSwapchainImage),
    CORVANE_XR_FUNCTION(xrWaitSwapchainImage, F::WaitSwapchainImage),
    CORVANE_XR_FUNCTION(xrReleaseSwapchainImage, F::ReleaseSwapchainImage),
    CORVANE_XR_FUNCTION(xrWaitFrame, F::WaitFrame),
    CORVANE_XR_FUNCTION(xrBeginFrame, F::BeginFrame),
    CORVANE_XR_FUNCTION(xrEndFrame, F::EndFrame),
  };
  *function = nullptr;
  // *function stays null whenever the lookup fails.
  const std::string_view wanted {name};
  // Without an instance only what creates one can be looked up.
  if (instance == XR_NULL_HANDLE && wanted != "xrEnumerateInstanceExtensionProperties"
      && wanted != "xrGetInstanceProcAddr") {
    return XR_ERROR_HANDLE_INVALID;
  }
  // A non-null handle must be the live instance.
  if (instance != XR_NULL_HANDLE && !F::IsInstance(instance)) {
    return XR_ERROR_HANDLE_INVALID;
  }
  const auto it = functions.find(wanted);
  if (it == functions.end()) {
    return XR_ERROR_FUNCTION_UNSUPPORTED;
  }
  *function = it->second;
  return XR_SUCCESS;
}
