#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <wil/resource.h>

#include "CdpConnection.h"
#include "ChromiumProcess.h"
#include "MessageLoop.h"
#include "ProcessChannel.h"
#include "SharedTextureDevice.h"
#include "WorkQueue.h"
#include "include/cef_app.h"

namespace cef_standin {

class BrowserImpl;

// CEF in the browser process, from CefInitialize to CefShutdown: the UI
// thread's loop, Chromium, the DevTools connection, the render process and
// its channel, and the browsers.
class BrowserRuntime : public std::enable_shared_from_this<BrowserRuntime> {
 public:
  // On the thread that becomes the UI thread. False (logged) on failure.
  static bool Initialize(const CefSettings& settings, CefRefPtr<CefApp> application);
  static void Shutdown();
  // The running instance, from any thread; null outside Initialize and
  // Shutdown.
  static std::shared_ptr<BrowserRuntime> Get();

  ~BrowserRuntime();

  MessageLoop& UiLoop() {
    return *mUiLoop;
  }
  bool PostUi(MessageLoop::Task task) {
    return mUiLoop->Post(std::move(task));
  }
  CdpConnection& Cdp() {
    return *mCdp;
  }
  WorkQueue& Controller() {
    return *mController;
  }
  const CefSettings& Settings() const {
    return mSettings;
  }
  int DevToolsPort() const {
    return mChromium->Port();
  }

  // From any thread.
  bool CreateBrowser(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings);
  void RouteSession(const std::string& sessionId, CefRefPtr<BrowserImpl> browser);
  void Forget(int browserId, const std::string& sessionId);

  bool SendToRenderer(const JsonValue& message);
  // Waits for the render process's reply named `key` (see ProcessChannel);
  // false at once when the render process is gone.
  bool WaitForRenderer(const std::string& key, std::chrono::milliseconds timeout);

  // UI thread: the device for shared textures, made on first use.
  SharedTextureDevice* TextureDevice();

 private:
  BrowserRuntime(const CefSettings& settings, CefRefPtr<CefApp> application);
  bool Start();
  bool PrepareProfile(std::string& unixProfile);
  bool StartRenderer();
  void Stop();
  void CloseAllBrowsers();
  void OnCdpEvent(JsonValue&& event);
  void OnRendererMessage(JsonValue&& message);
  CefRefPtr<BrowserImpl> FindBrowser(int browserId);

  CefSettings mSettings;
  CefRefPtr<CefApp> mApp;
  CefRefPtr<CefBrowserProcessHandler> mBrowserProcessHandler;
  std::shared_ptr<MessageLoop> mUiLoop;
  std::filesystem::path mTemporaryProfile;
  std::unique_ptr<ChromiumProcess> mChromium;
  std::unique_ptr<CdpConnection> mCdp;
  wil::unique_handle mRendererJob;
  wil::unique_process_handle mRendererProcess;
  std::unique_ptr<ProcessChannel> mChannel;
  std::unique_ptr<WorkQueue> mController;
  std::unique_ptr<SharedTextureDevice> mTextureDevice;
  bool mTextureDeviceFailed {false};
  std::atomic<bool> mStopping {false};
  bool mRendererConnected {false};

  std::mutex mMutex;
  std::condition_variable mReplied;
  std::multiset<std::string> mReplies;
  bool mRendererGone {false};
  int mNextBrowserId {1};
  std::map<int, CefRefPtr<BrowserImpl>> mBrowsers;
  std::map<std::string, CefRefPtr<BrowserImpl>> mSessions;
  bool mAcceptingBrowsers {true};
};

}// namespace cef_standin
