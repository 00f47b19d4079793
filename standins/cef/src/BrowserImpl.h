#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FramePipeline.h"
#include "Json.h"
#include "SharedTexture.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"

namespace cef_standin {

class BrowserRuntime;

// A windowless browser in the browser process: one Chromium page target,
// driven over a flat DevTools session from the runtime's controller
// thread, whose frames reach the client's render handler on the UI thread.
class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(
    std::weak_ptr<BrowserRuntime> runtime,
    int id,
    CefRefPtr<CefClient> client,
    bool sharedTexture,
    const CefBrowserSettings& settings,
    std::string url);

  // UI thread: asks the render handler for the view and creates the page.
  void Start();
  // DevTools events of the page's session (reader thread).
  void OnCdpEvent(const std::string& method, JsonValue& params);
  // A process message from the render process (channel thread).
  void OnRendererMessage(const std::string& frameId, const JsonValue& message);
  bool IsClosed() const {
    return mState == State::Closed;
  }
  std::string FrameUrl(const std::string& frameId);
  // The main frame's id is the page target's; empty before it exists.
  std::string MainFrameId();
  // Loads `url` into the frame (the main frame when `frameId` is empty).
  void Navigate(const std::string& url, const std::string& frameId);

  // CefBrowser
  bool IsValid() override;
  CefRefPtr<CefBrowserHost> GetHost() override;
  int GetIdentifier() override;
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override;
  CefRefPtr<CefFrame> GetMainFrame() override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override;
  void CloseBrowser(bool force_close) override;
  CefRefPtr<CefClient> GetClient() override;
  double GetZoomLevel() override;
  void SetZoomLevel(double zoomLevel) override;
  void ShowDevTools(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefBrowserSettings& settings,
    const CefPoint& inspect_element_at) override;
  void WasResized() override;

 private:
  enum class State { Starting, Open, Closing, Closed };
  // The page's metrics for the view, zoom and screen scale.
  struct Metrics {
    int mCssWidth {0};
    int mCssHeight {0};
    double mDeviceScaleFactor {1};
    int mPixelWidth {0};
    int mPixelHeight {0};
  };

  // UI thread.
  Metrics ComputeMetrics(bool askRenderHandler);
  void Paint();
  void FinishClose();
  // Controller thread.
  void CreatePage(Metrics metrics);
  void ApplyMetrics(const Metrics& metrics);
  void ClosePage();

  std::shared_ptr<BrowserRuntime> Runtime() const;
  bool RunsOnUi() const;
  void PostUiTask(std::function<void()> task);

  const std::weak_ptr<BrowserRuntime> mRuntime;
  const int mId;
  const bool mSharedTexture;
  const int mFrameRate;
  const cef_color_t mBackground;
  const std::string mInitialUrl;
  std::atomic<State> mState {State::Starting};

  // UI thread.
  CefRefPtr<CefClient> mClient;
  CefRefPtr<CefRenderHandler> mRenderHandler;
  CefRefPtr<CefLifeSpanHandler> mLifeSpanHandler;
  double mZoomLevel {0};
  CefRect mViewRect;
  float mScreenScale {1};
  std::unique_ptr<SharedTexture> mTexture;
  std::vector<uint8_t> mFrame;
  uint64_t mFrameCount {0};
  std::chrono::steady_clock::time_point mCreated;

  std::mutex mMutex;
  std::string mTargetId;
  std::string mSessionId;
  CefRefPtr<CefFrame> mMainFrame;
  std::map<std::string, std::string> mFrameUrls;
  std::unique_ptr<FramePipeline> mPipeline;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}// namespace cef_standin
