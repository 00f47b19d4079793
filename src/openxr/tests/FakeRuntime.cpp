#include "FakeRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "D3D11TestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

template <class Handle>
Handle ToHandle(uint64_t value) {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(value));
}

template <size_t N>
void CopyString(char (&destination)[N], std::string_view source) {
  const auto end = std::copy_n(source.begin(), std::min(source.size(), N - 1), destination);
  *end = '\0';
}

// Runtimes create sRGB swapchains as typeless textures, so that the
// application may write them through views of either format.
DXGI_FORMAT TextureFormat(int64_t format) {
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      return DXGI_FORMAT_B8G8R8A8_TYPELESS;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      return DXGI_FORMAT_R8G8B8A8_TYPELESS;
    default:
      return static_cast<DXGI_FORMAT>(format);
  }
}

}// namespace

struct FakeRuntimeFunctions {
  static FakeRuntime& R() {
    return FakeRuntime::Get();
  }

  // Games may call from several threads; the calls run one at a time.
  static std::unique_lock<std::recursive_mutex> Lock() {
    static std::recursive_mutex mutex;
    return std::unique_lock {mutex};
  }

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

  static void Destroying() {
    if (R().mOnDestroy) {
      R().mOnDestroy();
    }
  }

  static XrResult XRAPI_CALL DestroyInstance(XrInstance instance) {
    const auto lock = Lock();
    Destroying();
    std::erase(R().mInstances, instance);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL CreateSession(
    XrInstance,
    const XrSessionCreateInfo* info,
    XrSession* session) {
    const auto lock = Lock();
    FakeRuntime::Session state;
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
    R().mSpaces.emplace(*space, info->referenceSpaceType);
    ++R().mLiveSpaces;
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL DestroySpace(XrSpace space) {
    const auto lock = Lock();
    Destroying();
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
    const auto pose
      = PoseMultiply(PoseInverse(R().PoseOf(baseSpace)), R().PoseOf(space));
    std::memcpy(&location->pose, &pose, sizeof(pose));
    const auto involvesView = R().mSpaces.at(space) == XR_REFERENCE_SPACE_TYPE_VIEW
      || R().mSpaces.at(baseSpace) == XR_REFERENCE_SPACE_TYPE_VIEW;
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
    const auto& device = R().mSessionDevices.at(session).mDevice;
    FakeRuntime::Swapchain state {.mSession = session, .mCreateInfo = *info};
    const D3D11_TEXTURE2D_DESC desc {
      .Width = info->width,
      .Height = info->height,
      .MipLevels = 1,
      .ArraySize = 1,
      .Format = TextureFormat(info->format),
      .SampleDesc = {1, 0},
      .Usage = D3D11_USAGE_DEFAULT,
      .BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
    };
    for (int i = 0; i < 3; ++i) {
      ComPtr<ID3D11Texture2D> texture;
      if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) {
        return XR_ERROR_RUNTIME_FAILURE;
      }
      state.mImages.push_back(texture);
    }
    *swapchain = ToHandle<XrSwapchain>(R().NewHandle());
    R().mSwapchains.emplace(*swapchain, std::move(state));
    R().mCreatedSwapchains.push_back(*info);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL DestroySwapchain(XrSwapchain swapchain) {
    const auto lock = Lock();
    Destroying();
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
    const auto& state = R().mSwapchains.at(swapchain);
    *count = static_cast<uint32_t>(state.mImages.size());
    if (capacity == 0) {
      return XR_SUCCESS;
    }
    if (capacity < state.mImages.size()) {
      return XR_ERROR_SIZE_INSUFFICIENT;
    }
    const auto d3dImages = reinterpret_cast<XrSwapchainImageD3D11KHR*>(images);
    for (size_t i = 0; i < state.mImages.size(); ++i) {
      d3dImages[i].texture = state.mImages[i].Get();
    }
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL AcquireSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageAcquireInfo*,
    uint32_t* index) {
    const auto lock = Lock();
    auto& state = R().mSwapchains.at(swapchain);
    if (state.mAcquired.size() == state.mImages.size()) {
      return XR_ERROR_CALL_ORDER_INVALID;
    }
    *index = state.mNextImage;
    state.mNextImage = (state.mNextImage + 1) % state.mImages.size();
    state.mAcquired.push_back(*index);
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL WaitSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageWaitInfo* info) {
    const auto lock = Lock();
    auto& state = R().mSwapchains.at(swapchain);
    if (
      state.mAcquired.empty() || state.mWaitedImage != UINT32_MAX
      || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) {
      return XR_ERROR_CALL_ORDER_INVALID;
    }
    state.mWaitedImage = state.mAcquired.front();
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL ReleaseSwapchainImage(
    XrSwapchain swapchain,
    const XrSwapchainImageReleaseInfo*) {
    const auto lock = Lock();
    auto& state = R().mSwapchains.at(swapchain);
    if (state.mWaitedImage == UINT32_MAX) {
      return XR_ERROR_CALL_ORDER_INVALID;
    }
    state.mLastReleasedImage = state.mWaitedImage;
    state.mWaitedImage = UINT32_MAX;
    state.mAcquired.erase(state.mAcquired.begin());
    return XR_SUCCESS;
  }

  // OpenXR's rules for a quad layer; the first one broken is the frame's
  // result.
  static XrResult CheckQuad(const XrCompositionLayerQuad& quad) {
    if (!R().mSpaces.contains(quad.space)) {
      return XR_ERROR_HANDLE_INVALID;
    }
    const auto& q = quad.pose.orientation;
    const auto& p = quad.pose.position;
    const auto norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Orientations more than 1% off unit length are refused; NaN fails the
    // comparison.
    if (!(std::abs(norm - 1) <= 0.01f) || !std::isfinite(p.x) || !std::isfinite(p.y)
        || !std::isfinite(p.z)) {
      return XR_ERROR_POSE_INVALID;
    }
    if (!(quad.size.width > 0) || !(quad.size.height > 0) || !std::isfinite(quad.size.width)
        || !std::isfinite(quad.size.height)) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    constexpr XrCompositionLayerFlags KnownFlags
      = XR_COMPOSITION_LAYER_CORRECT_CHROMATIC_ABERRATION_BIT
      | XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT
      | XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
    if ((quad.layerFlags & ~KnownFlags) != 0 || quad.eyeVisibility > XR_EYE_VISIBILITY_RIGHT) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    const auto swapchain = R().mSwapchains.find(quad.subImage.swapchain);
    if (swapchain == R().mSwapchains.end()) {
      return XR_ERROR_HANDLE_INVALID;
    }
    // The compositor shows the image released last: there must be one.
    const auto& state = swapchain->second;
    if (state.mLastReleasedImage == UINT32_MAX) {
      return XR_ERROR_LAYER_INVALID;
    }
    if (quad.subImage.imageArrayIndex >= state.mCreateInfo.arraySize) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    const auto& rect = quad.subImage.imageRect;
    if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0
        || rect.extent.height <= 0
        || int64_t {rect.offset.x} + rect.extent.width > state.mCreateInfo.width
        || int64_t {rect.offset.y} + rect.extent.height > state.mCreateInfo.height) {
      return XR_ERROR_SWAPCHAIN_RECT_INVALID;
    }
    return XR_SUCCESS;
  }

  static XrResult CheckFrame(const XrFrameEndInfo& info) {
    if (info.layerCount > R().mMaxLayerCount) {
      return XR_ERROR_LAYER_LIMIT_EXCEEDED;
    }
    for (uint32_t i = 0; i < info.layerCount; ++i) {
      const auto layer = info.layers[i];
      if (layer->type != XR_TYPE_COMPOSITION_LAYER_QUAD) {
        continue;
      }
      if (const auto result = CheckQuad(*reinterpret_cast<const XrCompositionLayerQuad*>(layer));
          XR_FAILED(result)) {
        return result;
      }
    }
    return XR_SUCCESS;
  }

  static XrResult XRAPI_CALL EndFrame(XrSession, const XrFrameEndInfo* info) {
    const auto lock = Lock();
    auto& runtime = R();
    ++runtime.mEndFrameCalls;
    if (runtime.mOnEndFrame) {
      runtime.mOnEndFrame(*info);
    }
    const auto result = CheckFrame(*info);
    if (!runtime.mRecordFrames) {
      return result;
    }
    FakeRuntime::Frame frame {.mResult = result, .mDisplayTime = info->displayTime};
    for (uint32_t i = 0; i < info->layerCount; ++i) {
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

FakeRuntime& FakeRuntime::Get() {
  static FakeRuntime runtime;
  return runtime;
}

void FakeRuntime::Reset() {
  *this = FakeRuntime {};
}

uint64_t FakeRuntime::NewHandle() {
  return ++mLastHandle;
}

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

XrResult XRAPI_CALL FakeRuntime::BeginFrame(XrSession, const XrFrameBeginInfo*) {
  return XR_SUCCESS;
}

XrResult XRAPI_CALL FakeRuntime::CreateApiLayerInstance(
  const XrInstanceCreateInfo*,
  const XrApiLayerCreateInfo*,
  XrInstance* instance) {
  const auto lock = FakeRuntimeFunctions::Lock();
  auto& runtime = Get();
  if (XR_FAILED(runtime.mCreateInstanceResult)) {
    return runtime.mCreateInstanceResult;
  }
  *instance = ToHandle<XrInstance>(runtime.NewHandle());
  runtime.mInstances.push_back(*instance);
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
  static const std::map<std::string_view, PFN_xrVoidFunction> functions {
#define CORVANE_FAKE_FUNCTION(name, implementation) \
  {#name, reinterpret_cast<PFN_xrVoidFunction>(&implementation)}
    CORVANE_FAKE_FUNCTION(xrGetInstanceProcAddr, FakeRuntime::GetInstanceProcAddr),
    CORVANE_FAKE_FUNCTION(
      xrEnumerateInstanceExtensionProperties, F::EnumerateInstanceExtensionProperties),
    CORVANE_FAKE_FUNCTION(xrGetInstanceProperties, F::GetInstanceProperties),
    CORVANE_FAKE_FUNCTION(xrGetSystemProperties, F::GetSystemProperties),
    CORVANE_FAKE_FUNCTION(xrDestroyInstance, F::DestroyInstance),
    CORVANE_FAKE_FUNCTION(xrCreateSession, F::CreateSession),
    CORVANE_FAKE_FUNCTION(xrDestroySession, F::DestroySession),
    CORVANE_FAKE_FUNCTION(xrCreateReferenceSpace, F::CreateReferenceSpace),
    CORVANE_FAKE_FUNCTION(xrDestroySpace, F::DestroySpace),
    CORVANE_FAKE_FUNCTION(xrLocateSpace, F::LocateSpace),
    CORVANE_FAKE_FUNCTION(xrEnumerateSwapchainFormats, F::EnumerateSwapchainFormats),
    CORVANE_FAKE_FUNCTION(xrCreateSwapchain, F::CreateSwapchain),
    CORVANE_FAKE_FUNCTION(xrDestroySwapchain, F::DestroySwapchain),
    CORVANE_FAKE_FUNCTION(xrEnumerateSwapchainImages, F::EnumerateSwapchainImages),
    CORVANE_FAKE_FUNCTION(xrAcquireSwapchainImage, F::AcquireSwapchainImage),
    CORVANE_FAKE_FUNCTION(xrWaitSwapchainImage, F::WaitSwapchainImage),
    CORVANE_FAKE_FUNCTION(xrReleaseSwapchainImage, F::ReleaseSwapchainImage),
    CORVANE_FAKE_FUNCTION(xrEndFrame, F::EndFrame),
    CORVANE_FAKE_FUNCTION(xrBeginFrame, FakeRuntime::BeginFrame),
#undef CORVANE_FAKE_FUNCTION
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
  const auto& image = state.mImages.at(state.mLastReleasedImage);
  ComPtr<ID3D11Device> device;
  image->GetDevice(&device);
  ComPtr<ID3D11DeviceContext> context;
  device->GetImmediateContext(&context);
  return ReadBack(context.Get(), image.Get());
}
