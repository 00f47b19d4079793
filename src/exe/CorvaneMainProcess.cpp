#include "CorvaneMainProcess.h"

#include <include/cef_browser.h>
#include <include/cef_client.h>
#include <include/cef_parser.h>
#include <wil/result.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>

#include "CorvaneCefRenderHandler.h"
#include "PerformanceCounter.h"
#include "ScopedTraceActivity.h"
#include "SharedMemoryLock.h"
#include "dprint.h"

namespace {

// The helper pages live on the companion web server of this machine.
constexpr std::string_view HelperServer {"http://127.0.0.1:8080"};
// Slots 0 to 3, in this order.
constexpr std::array<std::string_view, 4> HelperPaths {
  "/ui/#/vrhelper/welcome",
  "/ui/#/vrhelper/position",
  "/ui/#/vrhelper/adjust",
  "/ui/#/vrhelper/confirm",
};
constexpr size_t WelcomeIndex = 0;
constexpr size_t PositionIndex = 1;
constexpr size_t AdjustIndex = 2;
constexpr size_t ConfirmIndex = 3;

// Bytes 0 to 2319: the header and slot 0, which the block's owner clears on
// its way out.
constexpr size_t HeaderAndFirstSlotSize = offsetof(IPC::SharedMemory, mOverlays) + sizeof(IPC::Overlay);
static_assert(HeaderAndFirstSlotSize == 2320);

std::string HelperUrl(size_t index) {
  return std::string {HelperServer} + std::string {HelperPaths.at(index)};
}

// 10 cm above and 60 cm in front of the head, 15 cm wide, opaque, flat.
std::unique_ptr<UserConfiguration::Overlay> HelperConfiguration(std::string_view url) {
  auto config = std::make_unique<UserConfiguration::Overlay>();
  config->enabled = true;
  config->uri = url;
  config->pose.position = {0.0f, 0.1f, -0.6f};
  config->pose.orientation = {0.0f, 0.0f, 0.0f};
  config->physicalSize = {UserConfiguration::Dimension::Width, 0.15f};
  config->alpha = 1.0f;
  config->curvatureRY = 0.0f;
  return config;
}

// A task for CEF's UI thread.
class UiTask final : public CefTask {
 public:
  explicit UiTask(std::function<void()> work) : mWork(std::move(work)) {
  }
  void Execute() override {
    mWork();
  }

 private:
  std::function<void()> mWork;

  IMPLEMENT_REFCOUNTING(UiTask);
};

}// namespace

CorvaneMainProcess::HelperOverlay::HelperOverlay(
  std::unique_ptr<UserConfiguration::Overlay> overlayConfig,
  IPC::Overlay* slot,
  CefRefPtr<CorvaneCefClient> client)
  : mOverlayConfig(std::move(overlayConfig)), mSlot(slot), mClient(std::move(client)) {
}

CorvaneMainProcess::HelperOverlay::HelperOverlay(HelperOverlay&& other) noexcept
  : mOverlayConfig(std::move(other.mOverlayConfig)),
    mSlot(std::exchange(other.mSlot, nullptr)),
    mClient(std::move(other.mClient)) {
}

CorvaneMainProcess::HelperOverlay& CorvaneMainProcess::HelperOverlay::operator=(
  HelperOverlay&& other) noexcept {
  mClient = nullptr;
  mOverlayConfig = std::move(other.mOverlayConfig);
  mSlot = std::exchange(other.mSlot, nullptr);
  mClient = std::move(other.mClient);
  return *this;
}

void CorvaneMainProcess::HelperOverlay::Show() const {
  if (!mSlot) {
    throw std::logic_error("Can't show helper, no SHM");
  }
  IPC::AtomicClearFlags(mSlot->mFlags, IPC::OverlayFlags::Hidden);
}

void CorvaneMainProcess::HelperOverlay::Hide() const {
  if (!mSlot) {
    throw std::logic_error("Can't hide helper, no SHM");
  }
  IPC::AtomicSetFlags(mSlot->mFlags, IPC::OverlayFlags::Hidden);
}

CorvaneMainProcess::CorvaneMainProcess(
  void* parentProcess,
  std::filesystem::path configPath,
  UserConfiguration::TopLevel userConfig,
  IPC::SharedMemory* sharedMemory)
  : mDXResources(std::make_unique<DXResources>()),
    mProcessId(GetCurrentProcessId()),
    mConfigPath(std::move(configPath)),
    mUserConfig(std::move(userConfig)),
    mSharedMemory(sharedMemory),
    mOwnership(sharedMemory, [this] { RequestQuit(); }),
    // No hook until the message loop runs: Windows drops a hook whose
    // thread does not pump messages in time.
    mEditModeInput(
      EditModeInputMode::Off,
      [this](EditModeDiscreteEvent event) { OnEditModeDiscreteEvent(event); },
      [this](EditModeMouseMoveEvent event) { OnEditModeMouseMoveEvent(event); }) {
  if (!mUserConfig.allowTabForEditMode) {
    DPrintWarning("Tab for edit mode is disabled in user's configuration file");
  }

  // Every page client and render handler holds the mutex too; without it
  // the first overlay loading could not run, so its failure is reported
  // here.
  auto mutex = std::make_shared<wil::unique_mutex>();
  mutex->create();
  mSharedMemoryMutex = std::move(mutex);

  ClearBlockOfEarlierHost();
  std::atomic_ref(mSharedMemory->mMutexHandle)
    .store(reinterpret_cast<uint64_t>(mSharedMemoryMutex->get()));
  std::atomic_ref(mSharedMemory->mKeepAliveTime).store(PerformanceCounterNow());
  std::atomic_ref(mSharedMemory->mFeederProcessId).store(mProcessId);

  // Last: the thread finds every member initialised.
  mKeepAliveThread.Start(
    [this, parentProcess](const WakeableThread& thread) { KeepAliveThread(parentProcess, thread); });
}

void CorvaneMainProcess::ClearBlockOfEarlierHost() {
  // A block taken over from a host that died holds that host's slot count,
  // flags and slots: hidden or fading pages, frames, handles, screenshot
  // requests. None of it may pass for this host's once its process id is
  // published. The recenter counter and the layer's frame time stay: their
  // readers compare them with what they saw last.
  auto& block = *mSharedMemory;
  std::atomic_ref(block.mOverlayCount).store(0);
  std::atomic_ref(block.mFlags).store(0);
  std::atomic_ref(block.mWelcomeShownSince).store(0);
  std::memset(static_cast<void*>(block.mOverlays), 0, sizeof(block.mOverlays));
}

CorvaneMainProcess::~CorvaneMainProcess() {
  // The OpenVR worker writes into the header and asks for the quit through
  // members that go before the client: it ends first. The client itself
  // stays until the pages' render handlers have handed their overlays back.
  if (mOpenVRClient) {
    mOpenVRClient->Stop();
  }
  mKeepAliveThread.Stop();
  {
    const SharedMemoryLock lock {mSharedMemoryMutex->get()};
    if (!IPC::IsTakenOver(*mSharedMemory, mProcessId)) {
      std::memset(static_cast<void*>(mSharedMemory), 0, HeaderAndFirstSlotSize);
    }
  }
}

void CorvaneMainProcess::LoadOverlays() {
  ScopedTraceActivity activity {
    "CorvaneMainProcess::LoadOverlays()", std::source_location::current()};
  if (!mOwnership.Check()) {
    return;
  }
  DPrintInfo("Reloading configuration file");
  const SharedMemoryLock lock {mSharedMemoryMutex->get()};

  auto& flags = mSharedMemory->mFlags;
  if (mUserConfig.openxr.enabled) {
    IPC::AtomicSetFlags(flags, IPC::SharedMemoryFlags::OpenXREnabled);
  } else {
    IPC::AtomicClearFlags(flags, IPC::SharedMemoryFlags::OpenXREnabled);
  }
  if (mUserConfig.openxr.useWorldLockedPositions) {
    IPC::AtomicClearFlags(flags, IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  } else {
    IPC::AtomicSetFlags(flags, IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  }

  if (mUserConfig.openvr.enabled) {
    if (mOpenVRClient) {
      mOpenVRClient->UpdateAllOverlays();
    } else {
      mOpenVRClient.emplace(mSharedMemory, mOwnership);
    }
  } else {
    DPrintWarning("OpenVR is disabled in user's configuration file");
    mOpenVRClient.reset();
  }
  // Here rather than in each page's render handler: one line per load.
  if (CorvaneCefRenderHandler::RefusesScale(mUserConfig.resolutionScale)) {
    DPrintWarning(
      "resolutionScale {} is not finite or makes pages larger than the largest texture; pages "
      "render at scale 1",
      mUserConfig.resolutionScale);
  }

  if (mUserConfig.showWelcomeOverlay && !mWelcomeHelper.IsComplete()) {
    mWelcomeHelper = CreateHelperOverlay(WelcomeIndex, HelperUrl(WelcomeIndex));
    mWelcomeHelper.Show();
  } else if (mWelcomeHelper.IsComplete() && !mUserConfig.showWelcomeOverlay) {
    mWelcomeHelper.Hide();
  }

  const bool newAdjustPage = !mAdjustHelper.IsComplete();
  // Hidden until the edit mode shows them.
  for (const auto& [helper, index]: {
         std::pair {&mPositionHelper, PositionIndex},
         std::pair {&mAdjustHelper, AdjustIndex},
         std::pair {&mConfirmHelper, ConfirmIndex},
       }) {
    if (!helper->IsComplete()) {
      *helper = CreateHelperOverlay(index, HelperUrl(index));
    }
  }
  // A new adjust page learns from the next keep-alive cycle whether SteamVR
  // can curve the pages, as the first one did.
  if (newAdjustPage) {
    mCurvatureSupported.reset();
  }

  LoadUserPages();
  DPrintInfo("\u2705 Attached to shared memory and initialized overlays");

  if (!std::exchange(mPagesLoaded, true)) {
    // The hooks run on this thread, which pumps messages once the loop runs.
    PostUiTask([this] {
      if (mUserConfig.allowTabForEditMode) {
        mEditModeInput.SetMode(EditModeInputMode::TabOnly);
      }
    });
  }
}

void CorvaneMainProcess::LoadUserPages() {
  size_t next = IPC::SharedMemory::HelperOverlayCount;
  size_t enabled = 0;
  for (auto& overlay: mUserConfig.overlays) {
    if (!overlay.enabled) {
      continue;
    }
    ++enabled;
    // The block ends with its last slot: pages beyond it are left out.
    if (next == IPC::SharedMemory::MaxOverlayCount) {
      continue;
    }
    // A page whose browser cannot be made still occupies its slot.
    auto& slot = mSharedMemory->mOverlays[next++];
    if (auto client = CreateBrowser(&overlay, &slot)) {
      mOverlays.push_back(std::move(client));
    }
  }
  constexpr size_t UserSlots
    = IPC::SharedMemory::MaxOverlayCount - IPC::SharedMemory::HelperOverlayCount;
  if (enabled > UserSlots) {
    DPrintWarning(
      "{} overlays are enabled, but only {} fit in shared memory; the other {} are not shown",
      enabled,
      UserSlots,
      enabled - UserSlots);
  }
  std::atomic_ref(mSharedMemory->mOverlayCount).store(static_cast<uint32_t>(next));
}

CorvaneMainProcess::HelperOverlay CorvaneMainProcess::CreateHelperOverlay(
  size_t index,
  std::string_view url) {
  auto& slot = mSharedMemory->mOverlays[index];
  IPC::AtomicSetFlags(slot.mFlags, IPC::OverlayFlags::HeadLocked | IPC::OverlayFlags::Hidden);
  auto config = HelperConfiguration(url);
  auto client = CreateBrowser(config.get(), &slot);
  if (!client) {
    throw std::runtime_error("Failed to create helper overlay");
  }
  return {std::move(config), &slot, std::move(client)};
}

CefRefPtr<CorvaneCefClient> CorvaneMainProcess::CreateBrowser(
  UserConfiguration::Overlay* overlayConfig,
  IPC::Overlay* slot) {
  CefRefPtr<CorvaneCefClient> client = new CorvaneCefClient(
    mDXResources.get(),
    &mUserConfig,
    overlayConfig,
    mSharedMemoryMutex,
    slot,
    mOpenVRClient ? &*mOpenVRClient : nullptr);

  CefWindowInfo windowInfo;
  windowInfo.SetAsWindowless(nullptr);
  windowInfo.shared_texture_enabled = 1;
  CefBrowserSettings settings;
  settings.windowless_frame_rate = static_cast<int>(mUserConfig.chromiumFrameRateLimit);

  CefURLParts parts;
  if (!CefParseURL(overlayConfig->uri, parts)) {
    DPrintWarning("CEF failed to parse URL `{}`", overlayConfig->uri);
    return nullptr;
  }
  // The page contract: the fragment tells the page it shows in VR.
  auto fragment = CefString(&parts.fragment).ToString();
  fragment += fragment.find('?') == std::string::npos ? "?vr=true" : "&vr=true";
  if (mUserConfig.forceDemoMode) {
    fragment += "&demo=true";
  }
  CefString(&parts.spec).clear();
  CefString(&parts.fragment).FromString(fragment);
  CefString url;
  if (!CefCreateURL(parts, url)) {
    DPrintError("CEF failed to create URL from parts for `{}`", overlayConfig->uri);
    return nullptr;
  }

  DPrintInfo("Creating browser with URL: {}", url.ToString());
  CefBrowserHost::CreateBrowser(windowInfo, client, url, settings, nullptr, nullptr);
  return client;
}

CefString CorvaneMainProcess::GetGpuLuidSwitchValue() {
  if (mGpuLuidSwitchValue && !mGpuLuidSwitchValue->empty()) {
    return *mGpuLuidSwitchValue;
  }
  const auto luid = LuidAsNumber(mDXResources->mAdapterLuid);
  DPrintVerbose("Setting CEF GPU LUID to {:#018x}", luid);
  mGpuLuidSwitchValue = CefString {fmt::format("{},{}", luid >> 32, luid & 0xFFFF'FFFFu)};
  return *mGpuLuidSwitchValue;
}

void CorvaneMainProcess::OnBeforeCommandLineProcessing(
  const CefString&,
  CefRefPtr<CefCommandLine> command_line) {
  // Chromium renders through ANGLE on Direct3D 11, on the adapter whose
  // device opens its shared textures.
  command_line->AppendSwitch("angle");
  command_line->AppendSwitchWithValue("use-angle", "d3d11");
  command_line->AppendSwitchWithValue("use-adapter-luid", GetGpuLuidSwitchValue());
}

CefRefPtr<CefBrowserProcessHandler> CorvaneMainProcess::GetBrowserProcessHandler() {
  return this;
}

bool CorvaneMainProcess::PostUiTask(std::function<void()> task, int64_t delayMs) {
  const std::lock_guard lock {mUiTaskMutex};
  if (!mUiTasksOpen) {
    return false;
  }
  return CefPostDelayedTask(TID_UI, new UiTask([this, task = std::move(task)] {
    // A task queued before the loop began to end may still run during
    // CEF's shutdown; it does nothing then.
    {
      const std::lock_guard lock {mUiTaskMutex};
      if (!mUiTasksOpen) {
        return;
      }
    }
    task();
  }), delayMs);
}

void CorvaneMainProcess::RequestQuit() {
  // Kept for the host entry, which does not start the loop once it is set:
  // before the loop exists, the task below cannot be posted.
  mQuitRequested = true;
  PostUiTask([this] {
    StopUiTasks();
    CefQuitMessageLoop();
  });
}

void CorvaneMainProcess::StopUiTasks() {
  {
    const std::lock_guard lock {mUiTaskMutex};
    mUiTasksOpen = false;
  }
  // This thread pumps no more messages for the hooks.
  mEditModeInput.SetMode(EditModeInputMode::Off);
}
