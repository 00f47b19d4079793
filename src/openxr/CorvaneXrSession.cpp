/*
 * Holds the layer's per-session Direct3D 11 state for one OpenXR session. The full constructor
 * finds the game's D3D11 device in the session create chain, logs its adapter, picks a swapchain
 * format, sets up drawing objects and three reference spaces, reads the system's layer limit, and
 * then decides whether overlays are supported. When there is no D3D11 device, or a space cannot be
 * created, it returns with mDevice empty and the session stays pass-through; the two-argument
 * constructor builds that pass-through state directly. The move constructor marks its source as
 * moved, so only one object destroys the spaces. UpdateViewPose caches the head pose per display
 * time.
 */
#include "CorvaneXrSession.h"

#include <PerformanceCounter.h>
#include <ScopedTraceActivity.h>
#include <dprint.h>
#include <wil/result.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

using Microsoft::WRL::ComPtr;

// Poses are handed to and from OpenXR as they are.
static_assert(sizeof(Pose) == sizeof(XrPosef));
// With matching offsets, a bit_cast between Pose and XrPosef moves each member into its
// counterpart, as UpdateViewPose relies on.
static_assert(offsetof(Pose, orientation) == offsetof(XrPosef, orientation));
static_assert(offsetof(Pose, position) == offsetof(XrPosef, position));

namespace {

// The swapchain is created in the sRGB format and written through views in
// the matching UNORM format, so the drawn values are stored unconverted.
constexpr std::array<std::pair<DXGI_FORMAT, DXGI_FORMAT>, 2> SwapchainFormats {{
  {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM},
  {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM},
}};

// The application name must equal one entry exactly, case included, after being cut at
// XR_MAX_APPLICATION_NAME_SIZE.
constexpr std::array<std::string_view, 9> SupportedApplications {
  "HelloXR",
  "OpenComposite_AMS2",
  "OpenComposite_AMS2AVX",
  "OpenComposite_acs",
  "OpenComposite_AC2-Win64-Shipping",
  "iRacingSim64DX11",
  "OpenComposite_rFactor2",
  "OpenComposite_Le Mans Ultimate",
  "LeMansUltimate",
};

// Orientation comes first with w last, so {0,0,0,1} is the unit quaternion, and the offset is
// zero.
constexpr XrPosef IdentityPose {{0, 0, 0, 1}, {0, 0, 0}};

}// namespace

CorvaneXrSession::CorvaneXrSession(
  XrInstance instance,
  XrSession session,
  const XrApplicationInfo* applicationInfo,
  const XrSessionCreateInfo* createInfo,
  OpenXRNext* next)
  : mSession(session), mNext(next), mCurrentProcess(GetCurrentProcess()) {
  ScopedTraceActivity activity {
    "CorvaneXrSession::CorvaneXrSession()", std::source_location::current()};

  // Each D3D11 binding found resets mDevice first, so with several in the chain the last one wins.
  // QueryInterface adds a reference that the session owns.
  for (auto it = static_cast<const XrBaseInStructure*>(createInfo->next); it; it = it->next) {
    if (it->type == XR_TYPE_GRAPHICS_BINDING_D3D11_KHR) {
      const auto binding = reinterpret_cast<const XrGraphicsBindingD3D11KHR*>(it);
      mDevice.Reset();
      THROW_IF_FAILED(binding->device->QueryInterface(IID_PPV_ARGS(&mDevice)));
    }
  }
  // Returning here skips the supported check, leaving a session with no device that the layer
  // passes through.
  if (!mDevice) {
    DPrintInfo("Game is not using Direct3D 11 for OpenXR submission");
    return;
  }
  DPrintInfo("\u2705 Game is using D3D11");

  {
    ComPtr<IDXGIDevice> dxgiDevice;
    THROW_IF_FAILED(mDevice.As(&dxgiDevice));
    ComPtr<IDXGIAdapter> adapter;
    THROW_IF_FAILED(dxgiDevice->GetAdapter(&adapter));
    DXGI_ADAPTER_DESC desc {};
    THROW_IF_FAILED(adapter->GetDesc(&desc));
    // HighPart is a signed LONG, so it goes through uint32_t to avoid sign extension: HighPart -1
    // with LowPart 5 gives 0xffffffff00000005, not all ones.
    const auto luid = (static_cast<uint64_t>(static_cast<uint32_t>(desc.AdapterLuid.HighPart)) << 32)
      | desc.AdapterLuid.LowPart;
    DPrintInfo(
      L"Game is using adapter '{}' with LUID {:#x}",
      std::wstring_view {desc.Description},
      luid);
  }

  // A failure leaves the constructor, which releases the device.
  mSwapchainFormat = ChooseSwapchainFormat();

  ComPtr<ID3D11DeviceContext> context;
  mDevice->GetImmediateContext(&context);
  // A failed interface query throws out of the constructor.
  THROW_IF_FAILED(context.As(&mContext));
  mContextState = std::make_unique<D3D11DeviceContextState>(mDevice.Get());
  mSpriteBatch = std::make_unique<DirectX::SpriteBatch>(mContext.Get());

  mPerformanceFrequency = PerformanceCounterFrequency();

  const std::array<std::tuple<XrReferenceSpaceType, XrSpace*, const char*>, 3> spaces {{
    {XR_REFERENCE_SPACE_TYPE_VIEW, &mViewSpace, "VIEW"},
    {XR_REFERENCE_SPACE_TYPE_LOCAL, &mLocalSpace, "LOCAL"},
    {XR_REFERENCE_SPACE_TYPE_STAGE, &mStageSpace, "STAGE"},
  }};
  for (const auto& [type, space, name]: spaces) {
    const XrReferenceSpaceCreateInfo spaceInfo {
      .type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
      .referenceSpaceType = type,
      .poseInReferenceSpace = IdentityPose,
    };
    // A failed space empties mDevice and returns before the supported check. Spaces created
    // earlier keep their handles and are destroyed by the destructor.
    if (const auto result = mNext->xrCreateReferenceSpace(mSession, &spaceInfo, space);
        XR_FAILED(result)) {
      DPrintError("xrCreateReferenceSpace({}) failed: {}", name, static_cast<int32_t>(result));
      mDevice.Reset();
      return;
    }
  }
  mReferencePose = PoseIdentity();

  // If the query fails, mMaxLayerCount keeps its earlier value and the supported check judges
  // that.
  XrSystemProperties properties {.type = XR_TYPE_SYSTEM_PROPERTIES};
  if (XR_SUCCEEDED(mNext->xrGetSystemProperties(instance, createInfo->systemId, &properties))) {
    DPrintInfo(
      "OpenXR headset name: '{}'",
      std::string_view {
        properties.systemName, strnlen(properties.systemName, XR_MAX_SYSTEM_NAME_SIZE)});
    mMaxLayerCount = properties.graphicsProperties.maxLayerCount;
    DPrintInfo("Maximum number of composition layers: {}", mMaxLayerCount);
  }

  DPrintInfo("\u2705 Session initialized");
  // Runs last, once both the device and the layer limit are known.
  mSupported = IsSupportedEnvironment(applicationInfo->applicationName);
}

CorvaneXrSession::CorvaneXrSession(XrSession session, OpenXRNext* next)
  : mSession(session), mNext(next), mCurrentProcess(GetCurrentProcess()) {
}

// mSharedMemory is exchanged with nullopt because moving an optional would leave the source
// engaged. Space handles are copied, not cleared, so mMoved on the source is what stops a second
// destruction.
CorvaneXrSession::CorvaneXrSession(CorvaneXrSession&& other) noexcept
  : mOverlays(std::move(other.mOverlays)),
    mSession(other.mSession),
    mNext(other.mNext),
    mPerformanceFrequency(other.mPerformanceFrequency),
    mSharedMemory(std::exchange(other.mSharedMemory, std::nullopt)),
    mFeederProcess(std::move(other.mFeederProcess)),
    mCurrentProcess(other.mCurrentProcess),
    mDevice(std::move(other.mDevice)),
    mContext(std::move(other.mContext)),
    mSwapchainFormat(other.mSwapchainFormat),
    mContextState(std::move(other.mContextState)),
    mSpriteBatch(std::move(other.mSpriteBatch)),
    mSwapChains(std::move(other.mSwapChains)),
    mViewSpace(other.mViewSpace),
    mLocalSpace(other.mLocalSpace),
    mStageSpace(other.mStageSpace),
    mLocateStage(other.mLocateStage),
    mReferencePose(other.mReferencePose),
    mRecenterCount(other.mRecenterCount),
    mMaxLayerCount(other.mMaxLayerCount),
    mViewPose(other.mViewPose),
    mViewPoseTime(other.mViewPoseTime),
    mSupported(other.mSupported),
    mFeederProcessId(other.mFeederProcessId),
    mLayers(std::move(other.mLayers)),
    mQuads(std::move(other.mQuads)),
    mSlotWarnings(other.mSlotWarnings),
    mHostWarnings(other.mHostWarnings),
    mReportedExceptions(std::move(other.mReportedExceptions)) {
  other.mMoved = true;
}

CorvaneXrSession::~CorvaneXrSession() {
  ScopedTraceActivity activity {
    "~CorvaneXrSession()", std::source_location::current(), TraceBool32 {"Moved", mMoved}};
  // Pass-through sessions and failed set-ups leave some handles null; only non-null spaces are
  // destroyed.
  if (!mMoved) {
    for (const auto space: {mViewSpace, mLocalSpace, mStageSpace}) {
      if (space != XR_NULL_HANDLE) {
        mNext->xrDestroySpace(space);
      }
    }
  }
}

CorvaneXrSession::SwapchainFormat CorvaneXrSession::ChooseSwapchainFormat() {
  uint32_t count = 0;
  if (const auto result = mNext->xrEnumerateSwapchainFormats(mSession, 0, &count, nullptr);
      XR_FAILED(result)) {
    throw std::runtime_error(fmt::format(
      "Failed to count supported swapchain formats: {}", static_cast<int32_t>(result)));
  }
  std::vector<int64_t> formats(count);
  if (const auto result =
        mNext->xrEnumerateSwapchainFormats(mSession, count, &count, formats.data());
      XR_FAILED(result)) {
    throw std::runtime_error(fmt::format(
      "Failed to enumerate supported swapchain formats: {}", static_cast<int32_t>(result)));
  }
  formats.resize(std::min<size_t>(count, formats.size()));

  for (const auto& pair: SwapchainFormats) {
    if (std::ranges::find(formats, pair.first) != formats.end()) {
      return pair;
    }
  }
  throw std::runtime_error("No supported swapchain format");
}

bool CorvaneXrSession::IsSupportedEnvironment(const char* applicationName) {
  if (!mDevice) {
    DPrintWarning("Game is not supported: not D3D11");
    return false;
  }
  // A limit of 0 or 1 counts as no room for overlays.
  if (mMaxLayerCount <= 1) {
    DPrintWarning("Runtime is not supported: does not support overlays");
    return false;
  }
  // A null name gives an empty view, which matches no entry.
  const std::string_view name {
    applicationName, applicationName ? strnlen(applicationName, XR_MAX_APPLICATION_NAME_SIZE) : 0};
  if (std::ranges::find(SupportedApplications, name) == SupportedApplications.end()) {
    DPrintWarning("Game is not in whitelist, disabling OpenXR support");
    return false;
  }
  DPrintInfo("\u2705 game and runtime are supported");
  return true;
}

// Returns an empty handle when there is no feeder process. The result of DuplicateHandle is not
// checked, so a failed duplication also yields an empty handle. The handle value belongs to the
// feeder process and is converted through uintptr_t.
wil::unique_handle CorvaneXrSession::DuplicateFromFeeder(
  uint64_t handle,
  DWORD desiredAccess) {
  const HANDLE feeder = mFeederProcess.get();
  if (!feeder || feeder == INVALID_HANDLE_VALUE) {
    return {};
  }
  wil::unique_handle result;
  DuplicateHandle(
    feeder,
    reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)),
    mCurrentProcess,
    result.put(),
    desiredAccess,
    FALSE,
    0);
  return result;
}

// A repeated display time reuses the cached pose.
void CorvaneXrSession::UpdateViewPose(XrTime displayTime) {
  if (displayTime == mViewPoseTime) {
    return;
  }
  // The location starts zeroed, so its flags are clear if xrLocateSpace fails and the pose is not
  // taken.
  XrSpaceLocation location {.type = XR_TYPE_SPACE_LOCATION};
  mNext->xrLocateSpace(mViewSpace, mLocalSpace, displayTime, &location);
  constexpr XrSpaceLocationFlags Valid =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
  // Both orientation and position must be valid; otherwise the old pose and time stay, and the
  // next call for this display time tries again.
  if ((location.locationFlags & Valid) != Valid) {
    return;
  }
  mViewPose = std::bit_cast<Pose>(location.pose);
  mViewPoseTime = displayTime;
}
