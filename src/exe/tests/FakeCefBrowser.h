/*
 * Each fake browser makes its own host and main frame when built and returns the same ones on
 * every call. The frame keeps its loaded URL and every message it sends, and the host keeps its
 * zoom levels and counts of resize and dev-tools calls, all in public fields a test reads back
 * afterwards. Calls asking for the browser or client behind a frame or host return null.
 */
#pragma once

// A browser, its host and its frames as CEF shows them to a page's client
// and render handler in the browser process, and to the render-process
// bridge, recording what is asked of them.

#include <include/cef_browser.h>
#include <include/cef_client.h>
#include <include/cef_frame.h>
#include <include/cef_process_message.h>
#include <include/cef_v8.h>

#include <string>
#include <utility>
#include <vector>

class FakeFrame final : public CefFrame {
 public:
  struct SentMessage {
    CefProcessId mTarget;
    CefRefPtr<CefProcessMessage> mMessage;
  };

  bool IsValid() override {
    return true;
  }
  void LoadURL(const CefString& url) override {
    mUrl = url.ToString();
  }
  bool IsMain() override {
    return mMain;
  }
  CefString GetIdentifier() override {
    return "main";
  }
  CefString GetURL() override {
    return mUrl;
  }
  CefRefPtr<CefBrowser> GetBrowser() override {
    return nullptr;
  }
  CefRefPtr<CefV8Context> GetV8Context() override {
    return mContext;
  }
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    mSent.push_back({target, std::move(message)});
  }

  // Starts at a page address so GetURL has a value before any LoadURL; LoadURL only replaces this
  // string and loads nothing.
  std::string mUrl {"https://page.test/overlay"};
  bool mMain {true};
  CefRefPtr<CefV8Context> mContext;
  std::vector<SentMessage> mSent;

  IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeBrowserHost final : public CefBrowserHost {
 public:
  CefRefPtr<CefBrowser> GetBrowser() override {
    return nullptr;
  }
  void CloseBrowser(bool) override {
  }
  CefRefPtr<CefClient> GetClient() override {
    return nullptr;
  }
  double GetZoomLevel() override {
    // Reports the last level set, zero before any, so the page sees the current zoom while
    // mZoomLevels keeps the whole sequence of changes for the test.
    return mZoomLevels.empty() ? 0.0 : mZoomLevels.back();
  }
  void SetZoomLevel(double zoomLevel) override {
    mZoomLevels.push_back(zoomLevel);
  }
  void ShowDevTools(
    const CefWindowInfo&,
    CefRefPtr<CefClient> client,
    const CefBrowserSettings&,
    const CefPoint& inspectElementAt) override {
    ++mShowDevToolsCalls;
    mDevToolsClient = client;
    mInspectAt = inspectElementAt;
  }
  void WasResized() override {
    ++mWasResizedCalls;
  }

  std::vector<double> mZoomLevels;
  int mWasResizedCalls {};
  int mShowDevToolsCalls {};
  CefRefPtr<CefClient> mDevToolsClient;
  // Stays at -1,-1 until ShowDevTools stores the point it was given.
  CefPoint mInspectAt {-1, -1};

  IMPLEMENT_REFCOUNTING(FakeBrowserHost);
};

class FakeBrowser final : public CefBrowser {
 public:
  bool IsValid() override {
    return true;
  }
  CefRefPtr<CefBrowserHost> GetHost() override {
    return mHost;
  }
  int GetIdentifier() override {
    return mIdentifier;
  }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    // Compares objects, not mIdentifier, so two fakes that share an identifier still count as
    // different browsers.
    return that.get() == this;
  }
  bool IsPopup() override {
    return false;
  }
  CefRefPtr<CefFrame> GetMainFrame() override {
    return mMainFrame;
  }

  // Every fake starts at 1; a test needing distinct identifiers sets this field itself.
  int mIdentifier {1};
  CefRefPtr<FakeBrowserHost> mHost {new FakeBrowserHost};
  CefRefPtr<FakeFrame> mMainFrame {new FakeFrame};

  IMPLEMENT_REFCOUNTING(FakeBrowser);
};
