/*
 * Sets up, in this order, an OpenXR instance, a Direct3D device wrapped by the compatibility
 * layer, a session with a stage space, and one swapchain per view; each step uses what the
 * previous one stored. Function pointers come from the top of the loader's chain. The ones called
 * at every frame or at teardown are looked up once into mXr after instance creation, and the
 * set-up ones are looked up where they are used. Run drives the session from its state events
 * until an exiting or loss-pending event. Frame and time limits and Stop only request the exit,
 * and the runtime's events then end the session. Destroy tears down children before parents and
 * copes with a set-up that stopped half-way.
 */
#include "DemoGame.h"

#include <dxgi1_2.h>

#include <D3D11Compat.h>
#include <fmt/format.h>
#include <wil/result.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "FramePacer.h"
#include "HeadTracker.h"
#include "XrResultName.h"

using Microsoft::WRL::ComPtr;

namespace {

// Games that draw in linear colour let the sRGB formats encode it.
constexpr std::array<int64_t, 2> PreferredFormats {
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
};

// Matches both halves of the LUID. The loop stops at the first index for which EnumAdapters1 does
// not return S_OK, which includes running past the last adapter.
ComPtr<IDXGIAdapter1> AdapterOf(const LUID& luid) {
  ComPtr<IDXGIFactory1> factory;
  THROW_IF_FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
  ComPtr<IDXGIAdapter1> adapter;
  for (UINT i = 0; factory->EnumAdapters1(i, &adapter) == S_OK; ++i) {
    DXGI_ADAPTER_DESC1 desc {};
    THROW_IF_FAILED(adapter->GetDesc1(&desc));
    if (desc.AdapterLuid.LowPart == luid.LowPart && desc.AdapterLuid.HighPart == luid.HighPart) {
      return adapter;
    }
  }
  throw std::runtime_error("The runtime's adapter is not among the system's adapters");
}

}// namespace

DemoGame::DemoGame(const Options& options)
  : mOptions(options), mLoader(options.mLayerManifest, options.mRuntime) {
  // The runtime is configured before any instance is created through the chain that ends at it.
  DemoRuntime::Get().Configure(options.mRuntimeOptions);
  if (!options.mRuntimeOptions.mOutputFolder.empty()) {
    std::filesystem::create_directories(options.mRuntimeOptions.mOutputFolder);
    // The log is truncated and given its header here, so each game writes a fresh file that
    // SubmitFrame then extends by one line per frame.
    mFrameLog.open(
      options.mRuntimeOptions.mOutputFolder / L"frames.csv", std::ios::binary | std::ios::trunc);
    mFrameLog << "frame,submit_time,end_frame_ticks,runtime_ticks,runtime_frame,result,layers,"
                 "quads\n";
  }
  // A constructor that throws runs no destructor, so the handles created so far are released here
  // before rethrowing.
  try {
    CreateInstance();
    CreateDevice();
    CreateSession();
    CreateSwapchains();
  } catch (...) {
    Destroy();
    throw;
  }
}

DemoGame::~DemoGame() {
  Destroy();
}

void DemoGame::Destroy() {
  // A set-up that failed half-way may have looked nothing up yet.
  for (const auto& swapchain: mSwapchains) {
    if (swapchain.mHandle && mXr.xrDestroySwapchain) {
      mXr.xrDestroySwapchain(swapchain.mHandle);
    }
  }
  // The order is swapchains and space, then the session, then the instance.
  if (mStageSpace && mXr.xrDestroySpace) {
    mXr.xrDestroySpace(mStageSpace);
  }
  if (mSession && mXr.xrDestroySession) {
    mXr.xrDestroySession(mSession);
  }
  if (mInstance && mXr.xrDestroyInstance) {
    mXr.xrDestroyInstance(mInstance);
  }
  // With the handles reset and the list emptied, a second call finds nothing left to destroy.
  mSwapchains.clear();
  mStageSpace = XR_NULL_HANDLE;
  mSession = XR_NULL_HANDLE;
  mInstance = XR_NULL_HANDLE;
}

template <class Function>
Function DemoGame::Lookup(const char* name) const {
  // The lookup goes through whichever function the loader exposes, the layer's or the runtime's,
  // with the current instance. A failed lookup throws and names the function.
  PFN_xrVoidFunction function {nullptr};
  Check(mLoader.GetInstanceProcAddr()(mInstance, name, &function), name);
  return reinterpret_cast<Function>(function);
}

void DemoGame::Check(XrResult result, const char* call) const {
  if (XR_FAILED(result)) {
    throw std::runtime_error(fmt::format("{} failed: {}", call, XrResultName(result)));
  }
}

void DemoGame::CreateInstance() {
  const char* const extensions[] {XR_KHR_D3D11_ENABLE_EXTENSION_NAME};
  XrInstanceCreateInfo info {XR_TYPE_INSTANCE_CREATE_INFO};
  // strncpy copies at most one byte less than the field holds, and the value-initialised info
  // keeps that last byte zero. A long name is cut short but stays terminated.
  std::strncpy(
    info.applicationInfo.applicationName,
    mOptions.mApplicationName.c_str(),
    XR_MAX_APPLICATION_NAME_SIZE - 1);
  info.applicationInfo.applicationVersion = 1;
  std::strncpy(info.applicationInfo.engineName, "Corvane demo", XR_MAX_ENGINE_NAME_SIZE - 1);
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 34);
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = extensions;
  Check(mLoader.CreateInstance(info, &mInstance), "xrCreateInstance");
// Expands to one assignment per function listed in CORVANE_DEMO_GAME_FUNCTIONS, each looked up by
// its own name.
#define CORVANE_DEMO_GAME_FUNCTION(name) mXr.name = Lookup<PFN_##name>(#name);
  CORVANE_DEMO_GAME_FUNCTIONS(CORVANE_DEMO_GAME_FUNCTION)
#undef CORVANE_DEMO_GAME_FUNCTION

  const XrSystemGetInfo system {XR_TYPE_SYSTEM_GET_INFO, nullptr, XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
  Check(Lookup<PFN_xrGetSystem>("xrGetSystem")(mInstance, &system, &mSystemId), "xrGetSystem");
}

void DemoGame::CreateDevice() {
  XrGraphicsRequirementsD3D11KHR requirements {XR_TYPE_GRAPHICS_REQUIREMENTS_D3D11_KHR};
  Check(
    Lookup<PFN_xrGetD3D11GraphicsRequirementsKHR>("xrGetD3D11GraphicsRequirementsKHR")(
      mInstance, mSystemId, &requirements),
    "xrGetD3D11GraphicsRequirementsKHR");
  const auto adapter = AdapterOf(requirements.adapterLuid);
  const D3D_FEATURE_LEVEL levels[] {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  ComPtr<ID3D11Device> device;
  // With an explicit adapter, Direct3D requires D3D_DRIVER_TYPE_UNKNOWN. Feature level 11.1 is
  // tried first, then 11.0.
  THROW_IF_FAILED(D3D11CreateDevice(
    adapter.Get(),
    D3D_DRIVER_TYPE_UNKNOWN,
    nullptr,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT,
    levels,
    static_cast<UINT>(std::size(levels)),
    D3D11_SDK_VERSION,
    &device,
    nullptr,
    nullptr));
  // D3D_FEATURE_LEVEL values grow with the level, so a plain comparison rejects a device below the
  // runtime's minimum.
  if (device->GetFeatureLevel() < requirements.minFeatureLevel) {
    throw std::runtime_error("The adapter's feature level is below the runtime's minimum");
  }
  // From here on the game uses the wrapped ID3D11Device5; the immediate context and the scene
  // renderer are taken from it.
  THROW_IF_FAILED(D3D11CompatCreateDevice5(device.Get(), &mDevice));
  mDevice->GetImmediateContext(&mContext);
  mScene = std::make_unique<SceneRenderer>(mDevice.Get());
}

void DemoGame::CreateSession() {
  XrGraphicsBindingD3D11KHR binding {XR_TYPE_GRAPHICS_BINDING_D3D11_KHR};
  // The session is bound to the wrapped device, so the layers and the runtime receive the
  // compatibility layer's device.
  binding.device = mDevice.Get();
  const XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO, &binding, 0, mSystemId};
  Check(Lookup<PFN_xrCreateSession>("xrCreateSession")(mInstance, &info, &mSession), "xrCreateSession");

  const XrReferenceSpaceCreateInfo stage {
    XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
    nullptr,
    XR_REFERENCE_SPACE_TYPE_STAGE,
    {{0, 0, 0, 1}, {0, 0, 0}},
  };
  Check(
    Lookup<PFN_xrCreateReferenceSpace>("xrCreateReferenceSpace")(mSession, &stage, &mStageSpace),
    "xrCreateReferenceSpace");
}

void DemoGame::CreateSwapchains() {
  uint32_t count {};
  const auto enumerateFormats
    = Lookup<PFN_xrEnumerateSwapchainFormats>("xrEnumerateSwapchainFormats");
  // This is the two-call pattern: the first call returns only the count, and the second fills a
  // vector of that size. `count` is reused by each later enumeration.
  Check(enumerateFormats(mSession, 0, &count, nullptr), "xrEnumerateSwapchainFormats");
  std::vector<int64_t> formats(count);
  Check(enumerateFormats(mSession, count, &count, formats.data()), "xrEnumerateSwapchainFormats");
  // Takes the first entry of PreferredFormats that the runtime lists, so the game's order wins.
  // For example, a runtime listing the BGRA sRGB format before the RGBA one still yields RGBA.
  const auto format = std::ranges::find_first_of(PreferredFormats, formats);
  if (format == PreferredFormats.end()) {
    throw std::runtime_error("The runtime offers no sRGB swapchain format");
  }

  const auto enumerateViews
    = Lookup<PFN_xrEnumerateViewConfigurationViews>("xrEnumerateViewConfigurationViews");
  Check(
    enumerateViews(mInstance, mSystemId, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &count, nullptr),
    "xrEnumerateViewConfigurationViews");
  // Every element carries its structure type before the filling call, and the images below are
  // prepared the same way.
  std::vector<XrViewConfigurationView> views(count, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
  Check(
    enumerateViews(
      mInstance, mSystemId, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, count, &count, views.data()),
    "xrEnumerateViewConfigurationViews");

  const auto createSwapchain = Lookup<PFN_xrCreateSwapchain>("xrCreateSwapchain");
  const auto enumerateImages = Lookup<PFN_xrEnumerateSwapchainImages>("xrEnumerateSwapchainImages");
  // One swapchain per view, at that view's recommended size. A swapchain's position in mSwapchains
  // is the eye index that RenderEye uses.
  for (const auto& view: views) {
    auto& swapchain = mSwapchains.emplace_back();
    const XrSwapchainCreateInfo info {
      .type = XR_TYPE_SWAPCHAIN_CREATE_INFO,
      .usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT,
      .format = *format,
      .sampleCount = 1,
      .width = view.recommendedImageRectWidth,
      .height = view.recommendedImageRectHeight,
      .faceCount = 1,
      .arraySize = 1,
      .mipCount = 1,
    };
    Check(createSwapchain(mSession, &info, &swapchain.mHandle), "xrCreateSwapchain");
    swapchain.mRect = {
      {0, 0},
      {static_cast<int32_t>(info.width), static_cast<int32_t>(info.height)},
    };
    Check(enumerateImages(swapchain.mHandle, 0, &count, nullptr), "xrEnumerateSwapchainImages");
    std::vector<XrSwapchainImageD3D11KHR> images(count, {XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR});
    Check(
      enumerateImages(
        swapchain.mHandle,
        count,
        &count,
        reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
      "xrEnumerateSwapchainImages");
    const D3D11_RENDER_TARGET_VIEW_DESC target {
      .Format = static_cast<DXGI_FORMAT>(*format),
      .ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D,
    };
    // One target per image, in enumeration order, so the index that xrAcquireSwapchainImage
    // returns selects its target.
    for (const auto& image: images) {
      THROW_IF_FAILED(mDevice->CreateRenderTargetView(
        image.texture, &target, &swapchain.mTargets.emplace_back()));
    }
  }
}

void DemoGame::Run() {
  // mStartTime anchors the seconds limit in LimitReached.
  mStartTime = FramePacer::Counter();
  while (!mSessionEnded) {
    PollEvents();
    if (mSessionEnded) {
      break;
    }
    // Before READY has begun the session, or after STOPPING has ended it, each pass only polls
    // events and sleeps 1 ms.
    if (!mRunning) {
      Sleep(1);
      continue;
    }
    // The exit is requested only once. Frames keep running until the runtime reports STOPPING, and
    // the loop ends on EXITING or LOSS_PENDING.
    if (!mExitRequested && (mStopRequested || LimitReached())) {
      Check(mXr.xrRequestExitSession(mSession), "xrRequestExitSession");
      mExitRequested = true;
      continue;
    }
    RunFrame();
  }
}

bool DemoGame::LimitReached() const {
  // A limit of 0 is off. With mFrameLimit 300, this is true once the 300th SubmitFrame has counted
  // its frame.
  if (mOptions.mFrameLimit && mFramesSubmitted >= mOptions.mFrameLimit) {
    return true;
  }
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  const auto seconds = static_cast<double>(FramePacer::Counter() - mStartTime)
    / static_cast<double>(frequency.QuadPart);
  return mOptions.mSecondsLimit > 0 && seconds >= mOptions.mSecondsLimit;
}

void DemoGame::PollEvents() {
  XrEventDataBuffer event {XR_TYPE_EVENT_DATA_BUFFER};
  // Drains the queue. The buffer is reset before each poll because every event overwrites its
  // type.
  while (mXr.xrPollEvent(mInstance, &event) == XR_SUCCESS) {
    if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      mState = reinterpret_cast<const XrEventDataSessionStateChanged&>(event).state;
      // READY begins the session and STOPPING ends it; other states, such as FOCUSED, are only
      // recorded in mState.
      switch (mState) {
        case XR_SESSION_STATE_READY: {
          const XrSessionBeginInfo info {
            XR_TYPE_SESSION_BEGIN_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
          Check(mXr.xrBeginSession(mSession, &info), "xrBeginSession");
          mRunning = true;
          break;
        }
        case XR_SESSION_STATE_STOPPING:
          Check(mXr.xrEndSession(mSession), "xrEndSession");
          mRunning = false;
          break;
        case XR_SESSION_STATE_EXITING:
        case XR_SESSION_STATE_LOSS_PENDING:
          mSessionEnded = true;
          break;
        default:
          break;
      }
    }
    event = {XR_TYPE_EVENT_DATA_BUFFER};
  }
}

void DemoGame::RunFrame() {
  XrFrameState frameState {XR_TYPE_FRAME_STATE};
  Check(mXr.xrWaitFrame(mSession, nullptr, &frameState), "xrWaitFrame");
  // Every waited frame is begun and ended. A frame the runtime says not to render is still
  // submitted, with layerCount left at 0.
  Check(mXr.xrBeginFrame(mSession, nullptr), "xrBeginFrame");

  std::array<XrCompositionLayerProjectionView, 2> layerViews {};
  const XrCompositionLayerProjection projection {
    .type = XR_TYPE_COMPOSITION_LAYER_PROJECTION,
    .space = mStageSpace,
    .viewCount = static_cast<uint32_t>(layerViews.size()),
    .views = layerViews.data(),
  };
  // `layer` and `projection` live on this frame's stack until SubmitFrame has returned.
  const auto layer = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection);
  XrFrameEndInfo info {
    .type = XR_TYPE_FRAME_END_INFO,
    .displayTime = frameState.predictedDisplayTime,
    .environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE,
    .layers = &layer,
  };
  if (frameState.shouldRender) {
    const XrViewLocateInfo locate {
      XR_TYPE_VIEW_LOCATE_INFO,
      nullptr,
      XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
      frameState.predictedDisplayTime,
      mStageSpace,
    };
    XrViewState viewState {XR_TYPE_VIEW_STATE};
    std::array<XrView, 2> views {{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}}};
    uint32_t count {};
    Check(
      mXr.xrLocateViews(
        mSession, &locate, &viewState, static_cast<uint32_t>(views.size()), &count, views.data()),
      "xrLocateViews");
    // RenderEye picks its swapchain with .at, so a view without a matching swapchain throws
    // instead of reading past the list.
    for (size_t eye = 0; eye < views.size(); ++eye) {
      RenderEye(eye, views[eye], layerViews[eye]);
    }
    info.layerCount = 1;
  }
  SubmitFrame(info);
}

void DemoGame::RenderEye(
  size_t eye,
  const XrView& view,
  XrCompositionLayerProjectionView& layerView) {
  auto& swapchain = mSwapchains.at(eye);
  uint32_t index {};
  Check(
    mXr.xrAcquireSwapchainImage(swapchain.mHandle, nullptr, &index),
    "xrAcquireSwapchainImage");
  // Waits without a timeout until the image can be rendered into.
  const XrSwapchainImageWaitInfo wait {XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, nullptr, XR_INFINITE_DURATION};
  Check(mXr.xrWaitSwapchainImage(swapchain.mHandle, &wait), "xrWaitSwapchainImage");
  // Located in the stage space, whose floor is its origin's height.
  mScene->Render(mContext.Get(), swapchain.mTargets.at(index).Get(), swapchain.mRect, view, 0);
  // The image is released before the layer view is filled in. The sub-image names the whole rect
  // of array slice 0.
  Check(mXr.xrReleaseSwapchainImage(swapchain.mHandle, nullptr), "xrReleaseSwapchainImage");
  layerView = {
    .type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW,
    .pose = view.pose,
    .fov = view.fov,
    .subImage = {swapchain.mHandle, swapchain.mRect, 0},
  };
}

void DemoGame::SubmitFrame(const XrFrameEndInfo& info) {
  auto& runtime = DemoRuntime::Get();
  // The runtime's TicksSpent is read just before and after xrEndFrame, so mRuntimeTicks is only
  // the runtime's share of this call, taken after the before hook has run.
  if (mOptions.mBeforeEndFrame) {
    mOptions.mBeforeEndFrame();
  }
  const auto runtimeTicks = runtime.TicksSpent();
  const auto start = FramePacer::Counter();
  const auto result = mXr.xrEndFrame(mSession, &info);
  const auto end = FramePacer::Counter();
  const FrameRecord record {
    .mFrame = ++mFramesSubmitted,
    .mSubmitTime = start,
    .mEndFrameTicks = end - start,
    .mRuntimeTicks = runtime.TicksSpent() - runtimeTicks,
    .mRuntimeReport = runtime.LastFrame(),
  };
  mFrameRate.FrameSubmitted(start);
  // A refused frame is only counted and logged, unlike the failures that Check throws on.
  if (XR_FAILED(result)) {
    ++mRefusedFrames;
  }
  if (mFrameLog.is_open()) {
    const auto& report = record.mRuntimeReport;
    mFrameLog << fmt::format(
      "{},{},{},{},{},{},{},{}\n",
      record.mFrame,
      record.mSubmitTime,
      record.mEndFrameTicks,
      record.mRuntimeTicks,
      report.mIndex,
      XrResultName(result),
      report.mLayerCount,
      report.mQuadCount);
    // Each line is flushed as it is written, so the log covers every frame handed over so far.
    mFrameLog.flush();
  }
  if (mOptions.mAfterEndFrame) {
    mOptions.mAfterEndFrame(record);
  }
}
