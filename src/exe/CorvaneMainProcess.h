#pragma once

// The CEF application of the host's browser process and the owner of
// everything the host shows: the Direct3D device, the shared block's mutex,
// the OpenVR client, the edit-mode input, the four helper pages and one
// windowless browser per enabled page of the user configuration. Its
// keep-alive thread keeps the host alive in the shared block, follows the
// configuration file and tells the UI thread when to quit.
//
// Threads: the UI thread (CEF's, the host's main thread) owns the pages,
// the helper records, the configuration and the edit mode; the keep-alive
// thread only stamps the block, watches for a stop and hands everything
// else to the UI thread as tasks; so does the configuration watcher. A
// configuration reload therefore never meets an edit-mode handler, a
// keep-alive cycle's page work or a page's read of the configuration.

#include <windows.h>

#include <include/cef_app.h>
#include <include/cef_browser_process_handler.h>
#include <include/cef_task.h>
#include <wil/filesystem.h>
#include <wil/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCefClient.h"
#include "DXResources.h"
#include "EditModeInput.h"
#include "EditModeState.h"
#include "OpenVRClient.h"
#include "SharedMemory.h"
#include "SharedMemoryOwnership.h"
#include "UserConfiguration.h"
#include "WakeableThread.h"

class CorvaneMainProcess final : public CefApp, public CefBrowserProcessHandler {
 public:
  // One helper page: its configuration, its slot and its page client.
  struct HelperOverlay {
    HelperOverlay() = default;
    HelperOverlay(
      std::unique_ptr<UserConfiguration::Overlay> overlayConfig,
      IPC::Overlay* slot,
      CefRefPtr<CorvaneCefClient> client);
    HelperOverlay(HelperOverlay&& other) noexcept;
    // Releases the old client before the configuration it points to.
    HelperOverlay& operator=(HelperOverlay&& other) noexcept;

    bool IsComplete() const {
      return mOverlayConfig && mSlot && mClient;
    }
    // Clear or set the Hidden flag of the slot; std::logic_error without one.
    void Show() const;
    void Hide() const;

    // Destroyed in reverse order: the client before its configuration.
    std::unique_ptr<UserConfiguration::Overlay> mOverlayConfig;
    IPC::Overlay* mSlot {};
    CefRefPtr<CorvaneCefClient> mClient;
  };

  // The parent handle stays the caller's; the keep-alive thread watches it.
  // Throws when the Direct3D device, the mutex or the thread cannot be made.
  CorvaneMainProcess(
    void* parentProcess,
    std::filesystem::path configPath,
    UserConfiguration::TopLevel userConfig,
    IPC::SharedMemory* sharedMemory);
  // After CefShutdown: stops the OpenVR client and the keep-alive thread,
  // then clears the block's header and slot 0 unless another host has taken
  // the block over.
  ~CorvaneMainProcess() override;
  CorvaneMainProcess(const CorvaneMainProcess&) = delete;
  CorvaneMainProcess& operator=(const CorvaneMainProcess&) = delete;

  // Applies the configuration in force to the block's flags, the OpenVR
  // client, the helper pages and the user pages. UI thread, after
  // CefInitialize.
  void LoadOverlays();
  // Whether the host was asked to quit (by --stop, its parent's end, a
  // take-over or the emergency exit). A quit asked for before the message
  // loop exists cannot reach the loop: the host entry then does not start
  // it.
  bool IsQuitRequested() const {
    return mQuitRequested;
  }
  // UI thread, once the message loop ends: from then on nothing is handed
  // to CEF's UI thread, so nothing reaches CEF after its shutdown, and the
  // input hooks are removed.
  void StopUiTasks();

  // CefApp
  void OnBeforeCommandLineProcessing(
    const CefString& process_type,
    CefRefPtr<CefCommandLine> command_line) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override;

 private:
  friend struct CorvaneMainProcessTestAccess;

  // A page that a reload closes, held until CEF has let go of it. The
  // reload holds the only reference of the host, so once CEF has let go
  // the page is down to that one.
  struct ClosingPage {
    // A helper page's configuration, which its client points to: released
    // after the client.
    std::unique_ptr<UserConfiguration::Overlay> mHelperConfig;
    CefRefPtr<CorvaneCefClient> mClient;
    bool mCloseRequested {false};
  };
  // A reload whose old pages are still closing.
  struct PendingReload {
    UserConfiguration::TopLevel mConfig;
    std::vector<ClosingPage> mPages;
    // The slots of the old pages: from 0 when the welcome page closes too,
    // else from 1, up to the old slot count.
    size_t mFirstSlot {};
    size_t mSlotCount {};
    std::chrono::steady_clock::time_point mStarted;
    bool mWarned {false};
  };

  // Before this host publishes its process id in the block.
  void ClearBlockOfEarlierHost();

  // Pages
  CefRefPtr<CorvaneCefClient> CreateBrowser(
    UserConfiguration::Overlay* overlayConfig,
    IPC::Overlay* slot);
  HelperOverlay CreateHelperOverlay(size_t index, std::string_view url);
  CefString GetGpuLuidSwitchValue();
  void LoadUserPages();

  // UI-thread tasks
  // Hands `task` to the UI thread, to run after `delayMs`, unless the
  // message loop is ending.
  bool PostUiTask(std::function<void()> task, int64_t delayMs = 0);
  // Asks the UI thread to end the message loop.
  void RequestQuit();

  // Keep-alive thread and configuration reload
  void KeepAliveThread(void* parentProcess, const WakeableThread& thread);
  wil::unique_folder_change_reader_nothrow WatchConfigurationFolder();
  // The parent has ended; logs why when it has.
  bool HasParentExited(HANDLE parentProcess) const;
  // The keep-alive cycle's work on the pages, on the UI thread.
  void UpdateHelperPages(int64_t keepAliveTime, int64_t frequency, bool curvatureSupported);
  void OnConfigurationFileChanged(wil::FolderChangeEvent event, PCWSTR fileName);
  void ReloadConfiguration();
  // UI thread: closes the old pages, then replaces them once CEF has let go.
  void StartReload(UserConfiguration::TopLevel config);
  // The welcome page holds the OpenVR client it was made with, so it is
  // closed too when the reload makes or destroys the client.
  void CloseWelcomeHelperIfOpenVRChanges();
  // Hands the helper's page to the pending reload and empties the record.
  void CloseHelper(HelperOverlay& helper);
  void ContinueReload();
  void FinishReload();

  // Edit mode
  void OnEditModeDiscreteEvent(EditModeDiscreteEvent event);
  void OnEditModeMouseMoveEvent(EditModeMouseMoveEvent event);
  void EnterEditMode();
  void CancelEditMode();
  void ConfirmEditMode();
  void SelectNextOverlay();
  void TogglePositionAdjust();
  void Recenter();
  void EmergencyExit();
  void AdjustAlpha(float delta);
  void LeaveEditMode();
  // Ends edit mode without saving, because the pages it edits go away.
  void AbandonEditMode();
  void SaveChanges();
  void OnPositionMouseMove(const EditModeMouseMoveEvent& event);
  void OnAdjustMouseMove(const EditModeMouseMoveEvent& event);
  void AssertState(EditModeState expected, std::string_view context) const;
  // The highlight for the selected page in the current state.
  OverlayEditMode EditHighlight() const;
  CorvaneCefClient& SelectedOverlay() const;

  EditModeState mEditModeState {EditModeState::Normal};
  WakeableThread mKeepAliveThread;
  std::unique_ptr<DXResources> mDXResources;
  uint32_t mProcessId {};
  std::filesystem::path mConfigPath;
  UserConfiguration::TopLevel mUserConfig;
  // Read by the configuration watcher's thread.
  std::atomic<std::chrono::steady_clock::time_point> mLastSaveTime {};
  std::shared_ptr<wil::unique_mutex> mSharedMemoryMutex;
  IPC::SharedMemory* mSharedMemory {};
  // Asked before every write into the block but the keep-alive stamp and
  // the pages' frames, which check for themselves.
  SharedMemoryOwnership mOwnership;
  std::optional<OpenVRClient> mOpenVRClient;
  std::optional<size_t> mSelectedOverlay;
  EditModeInput mEditModeInput;
  HelperOverlay mWelcomeHelper;
  HelperOverlay mPositionHelper;
  HelperOverlay mAdjustHelper;
  HelperOverlay mConfirmHelper;
  std::vector<CefRefPtr<CorvaneCefClient>> mOverlays;
  // Destroyed before the OpenVR client and the mutex its pages use.
  std::optional<PendingReload> mPendingReload;
  std::optional<bool> mCurvatureSupported;
  std::optional<CefString> mGpuLuidSwitchValue;
  // The first LoadOverlays has made the pages; edit mode acts from then on.
  bool mPagesLoaded {false};

  // Guards mUiTasksOpen, which other threads read before they post.
  std::mutex mUiTaskMutex;
  bool mUiTasksOpen {true};
  // A keep-alive cycle's page work is waiting on the UI thread.
  std::atomic<bool> mHelperUpdateQueued {false};
  std::atomic<bool> mQuitRequested {false};

  IMPLEMENT_REFCOUNTING(CorvaneMainProcess);
};

// Whether the welcome page still shows at `now`, a VR output having
// attached at `shownSince` (0: dismissed); ten seconds exactly still show.
bool IsWelcomeShown(int64_t now, int64_t shownSince, int64_t frequency);
