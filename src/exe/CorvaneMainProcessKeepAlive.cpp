// The keep-alive thread, the configuration watcher and the reload.

#include <include/cef_browser.h>
#include <wil/result.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "CorvaneMainProcess.h"
#include "PerformanceCounter.h"
#include "SharedMemoryLock.h"
#include "StopEvent.h"
#include "TextConversion.h"
#include "dprint.h"

namespace {

constexpr int64_t WelcomeSeconds = 10;
// The watcher's echo of the host's own save comes within this.
constexpr auto SaveEchoTime = std::chrono::seconds(1);
// Lets the writer of the configuration file finish it.
constexpr auto WriterGraceTime = std::chrono::milliseconds(100);
// How often a reload looks whether CEF has let go of the old pages.
constexpr int64_t ReloadPollMs = 10;
// A reload still waiting for its old pages after this says so.
constexpr auto ClosingPagesWarningTime = std::chrono::seconds(5);
constexpr std::string_view AdjustHelperUrl {"http://127.0.0.1:8080/ui/#/vrhelper/adjust"};

}// namespace

bool IsWelcomeShown(int64_t now, int64_t shownSince, int64_t frequency) {
  return now - shownSince <= WelcomeSeconds * frequency;
}

void CorvaneMainProcess::KeepAliveThread(void* parentProcess, const WakeableThread& thread) {
  const auto com = wil::CoInitializeEx(COINIT_APARTMENTTHREADED);
  const auto frequency = PerformanceCounterFrequency();
  const auto watcher = WatchConfigurationFolder();

  auto stopEvent = CreateStopEvent();
  if (!stopEvent) {
    DPrintWarning(
      "Failed to open event to support --stop: {:#010x}", static_cast<uint32_t>(stopEvent.error()));
  }
  std::vector<HANDLE> handles {thread.WakeEvent()};
  if (stopEvent) {
    handles.push_back(stopEvent->get());
  }

  for (;;) {
    if (thread.StopRequested()) {
      return;
    }
    const auto wait = WaitForMultipleObjects(
      static_cast<DWORD>(handles.size()), handles.data(), FALSE, IPC::KeepAliveIntervalMs);
    if (thread.StopRequested()) {
      return;
    }
    if (std::atomic_ref(mSharedMemory->mFeederProcessId).load() != mProcessId) {
      DPrintError("Stopping: another process has taken over the shared memory");
      RequestQuit();
      return;
    }
    const auto now = PerformanceCounterNow();
    std::atomic_ref(mSharedMemory->mKeepAliveTime).store(now);
    if (handles.size() > 1 && wait == WAIT_OBJECT_0 + 1) {
      DPrintInfo("Stopping: received `--stop` from other process");
      RequestQuit();
      return;
    }

    // The pages belong to the UI thread; one cycle's work waits there at a
    // time.
    const bool curvatureSupported = IPC::HasFlag(
      IPC::AtomicLoadFlags(mSharedMemory->mFlags), IPC::SharedMemoryFlags::CurvatureSupported);
    if (!mHelperUpdateQueued.exchange(true)) {
      if (!PostUiTask([this, now, frequency, curvatureSupported] {
            mHelperUpdateQueued = false;
            UpdateHelperPages(now, frequency, curvatureSupported);
          })) {
        mHelperUpdateQueued = false;
      }
    }

    if (parentProcess && HasParentExited(parentProcess)) {
      RequestQuit();
      return;
    }
  }
}

wil::unique_folder_change_reader_nothrow CorvaneMainProcess::WatchConfigurationFolder() {
  wil::unique_folder_change_reader_nothrow reader;
  // A bare file name lies in the current folder.
  std::error_code error;
  const auto folder = std::filesystem::absolute(mConfigPath, error).parent_path();
  auto result = error ? HRESULT_FROM_WIN32(static_cast<DWORD>(error.value())) : E_INVALIDARG;
  if (!error && !folder.empty()) {
    result = reader.create(
      folder.c_str(),
      false,
      wil::FolderChangeEvents::LastWriteTime,
      [this](wil::FolderChangeEvent event, PCWSTR fileName) {
        OnConfigurationFileChanged(event, fileName);
      });
  }
  if (FAILED(result)) {
    // The host runs on with the configuration it has.
    DPrintWarning(
      L"Unable to watch the folder of `{}` ({:#010x}); changes of the configuration file are not "
      L"reloaded",
      mConfigPath.wstring(),
      static_cast<uint32_t>(result));
  }
  return reader;
}

bool CorvaneMainProcess::HasParentExited(HANDLE parentProcess) const {
  DWORD exitCode {};
  if (!GetExitCodeProcess(parentProcess, &exitCode)) {
    DPrintError(
      "Failed to get exit code of parent process: {:#010x}",
      static_cast<uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
    return false;
  }
  if (exitCode == STILL_ACTIVE) {
    return false;
  }
  DPrintInfo("Parent process exited with code {}, terminating", exitCode);
  return true;
}

void CorvaneMainProcess::UpdateHelperPages(
  int64_t keepAliveTime,
  int64_t frequency,
  bool curvatureSupported) {
  // A reload replaces the helper records; its end sets them up anew.
  if (mPendingReload || !mOwnership.Check()) {
    return;
  }
  if (mWelcomeHelper.IsComplete() && mUserConfig.showWelcomeOverlay) {
    const auto shownSince = std::atomic_ref(mSharedMemory->mWelcomeShownSince).load();
    if (IsWelcomeShown(keepAliveTime, shownSince, frequency)) {
      mWelcomeHelper.Show();
    } else {
      mWelcomeHelper.Hide();
    }
  }

  if (!mAdjustHelper.mClient || mCurvatureSupported == curvatureSupported) {
    return;
  }
  // CEF makes the browser asynchronously; until then, the next cycle tries
  // again.
  const auto browser = mAdjustHelper.mClient->GetBrowser();
  if (!browser) {
    return;
  }
  const auto url = fmt::format(
    "{}?vr=true&curvatureSupported={}", AdjustHelperUrl, curvatureSupported ? "cylinder" : "none");
  mCurvatureSupported = curvatureSupported;
  DPrintInfo("Setting adjust helper URL to {}", url);
  browser->GetMainFrame()->LoadURL(url);
}

void CorvaneMainProcess::OnConfigurationFileChanged(wil::FolderChangeEvent, PCWSTR fileName) {
  try {
    if (std::chrono::steady_clock::now() - mLastSaveTime.load() < SaveEchoTime) {
      return;
    }
    // A notice of lost changes names no file; the configuration file may be
    // among them, so it is read again.
    if (fileName && std::filesystem::path {fileName} != mConfigPath.filename()) {
      return;
    }
    ReloadConfiguration();
  } catch (const std::filesystem::filesystem_error&) {
  }
}

void CorvaneMainProcess::ReloadConfiguration() {
  std::this_thread::sleep_for(WriterGraceTime);
  DPrintInfo("Configuration file changed, reloading");
  auto config = LoadUserConfiguration(mConfigPath);
  if (!config) {
    DPrintError("Failed to load modified configuration file");
    return;
  }
  // The pages, the edit mode and the configuration's readers all live on
  // the UI thread, so the reload runs there.
  PostUiTask([this, config = std::move(*config)]() mutable { StartReload(std::move(config)); });
}

void CorvaneMainProcess::StartReload(UserConfiguration::TopLevel config) {
  // Closing the pages hides their slots.
  if (!mOwnership.Check()) {
    return;
  }
  if (mPendingReload) {
    // The old pages are closing already; the newest file wins.
    mPendingReload->mConfig = std::move(config);
    CloseWelcomeHelperIfOpenVRChanges();
    return;
  }
  AbandonEditMode();

  auto& reload = mPendingReload.emplace();
  reload.mConfig = std::move(config);
  reload.mFirstSlot = 1;
  reload.mSlotCount = std::min<size_t>(
    std::atomic_ref(mSharedMemory->mOverlayCount).load(), IPC::SharedMemory::MaxOverlayCount);
  reload.mStarted = std::chrono::steady_clock::now();
  for (auto& client: mOverlays) {
    reload.mPages.push_back({nullptr, std::move(client)});
  }
  mOverlays.clear();
  for (auto* helper: {&mPositionHelper, &mAdjustHelper, &mConfirmHelper}) {
    CloseHelper(*helper);
  }
  CloseWelcomeHelperIfOpenVRChanges();
  for (auto& page: reload.mPages) {
    page.mClient->Hide();
  }
  ContinueReload();
}

void CorvaneMainProcess::CloseWelcomeHelperIfOpenVRChanges() {
  auto& reload = *mPendingReload;
  if (!mWelcomeHelper.mClient || reload.mFirstSlot == 0
      || reload.mConfig.openvr.enabled == mOpenVRClient.has_value()) {
    return;
  }
  reload.mFirstSlot = 0;
  CloseHelper(mWelcomeHelper);
  reload.mPages.back().mClient->Hide();
}

void CorvaneMainProcess::CloseHelper(HelperOverlay& helper) {
  if (helper.mClient) {
    mPendingReload->mPages.push_back(
      {std::move(helper.mOverlayConfig), std::move(helper.mClient)});
  }
  helper = {};
}

void CorvaneMainProcess::ContinueReload() {
  auto& reload = *mPendingReload;
  bool closed = true;
  for (auto& page: reload.mPages) {
    // A browser that CEF made after the reload began is closed once it
    // exists.
    if (!page.mCloseRequested) {
      if (const auto browser = page.mClient->GetBrowser()) {
        browser->GetHost()->CloseBrowser(true);
        page.mCloseRequested = true;
      }
    }
    // Only this reload's reference left: CEF has let go of the page and its
    // render handler, which can no longer write or clear the slot.
    closed = closed && page.mClient->HasOneRef();
  }
  if (closed) {
    FinishReload();
    return;
  }
  if (
    !reload.mWarned
    && std::chrono::steady_clock::now() - reload.mStarted > ClosingPagesWarningTime) {
    reload.mWarned = true;
    DPrintWarning("Still waiting for CEF to close the old pages before reloading");
  }
  PostUiTask([this] { ContinueReload(); }, ReloadPollMs);
}

void CorvaneMainProcess::FinishReload() {
  auto reload = std::move(*mPendingReload);
  mPendingReload.reset();

  // The last references: each page's render handler clears its slot now.
  reload.mPages.clear();
  if (!mOwnership.Check()) {
    return;
  }
  {
    // Whatever the old pages left in their slots, such as a page that never
    // had a browser, goes before the slots are handed out again.
    const SharedMemoryLock lock {mSharedMemoryMutex->get()};
    for (auto index = reload.mFirstSlot; index < reload.mSlotCount; ++index) {
      std::memset(static_cast<void*>(&mSharedMemory->mOverlays[index]), 0, sizeof(IPC::Overlay));
    }
  }
  mUserConfig = std::move(reload.mConfig);
  LoadOverlays();
}
