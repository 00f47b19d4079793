#pragma once

// A small CEF application driving the stand-in as the host does: its
// render side holds the main frame's context, replaces window.resizeTo
// with an extension's native function and forwards the native calls as
// process messages; its browser side records frames and messages.

#include <windows.h>

#include <d3d11_4.h>
#include <wrl/client.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CefRunUntil.h"
#include "include/cef_app.h"
#include "include/cef_client.h"

// The page `name` of the test tree, as a file URL.
std::string TestPageUrl(const std::string& name);

// The render process's side.
class TestRenderApp : public CefApp, public CefRenderProcessHandler, public CefV8Handler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  void OnWebKitInitialized() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) override;
  bool Execute(
    const CefString& name,
    CefRefPtr<CefV8Value> object,
    const CefV8ValueList& arguments,
    CefRefPtr<CefV8Value>& retval,
    CefString& exception) override;

 private:
  CefRefPtr<CefV8Context> mHeldContext;

  IMPLEMENT_REFCOUNTING(TestRenderApp);
};

struct TestFrame {
  int mWidth {0};
  int mHeight {0};
  // BGRA, premultiplied.
  std::vector<uint32_t> mPixels;
  bool mAccelerated {false};
  CefAcceleratedPaintInfo mInfo;

  uint32_t At(int x, int y) const {
    return mPixels[static_cast<size_t>(y) * mWidth + x];
  }
};

struct TestMessage {
  std::string mName;
  std::vector<std::string> mStrings;
  bool mFromMainFrame {false};
  std::string mFrameUrl;
};

// The browser process's side of one browser.
class TestClient : public CefClient, public CefLifeSpanHandler, public CefRenderHandler {
 public:
  TestClient(int width, int height);

  void SetViewSize(int width, int height);
  CefRefPtr<CefBrowser> Browser() const {
    return mBrowser;
  }
  bool Closed() const {
    return mClosed;
  }
  const std::vector<TestFrame>& Frames() const {
    return mFrames;
  }
  const std::vector<TestMessage>& Messages() const {
    return mMessages;
  }
  // The first message named `name` after `from`, or null.
  const TestMessage* FindMessage(const std::string& name, size_t from = 0) const;

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override {
    return this;
  }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override {
    return this;
  }
  bool OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  void OnPaint(
    CefRefPtr<CefBrowser> browser,
    PaintElementType type,
    const RectList& dirtyRects,
    const void* buffer,
    int width,
    int height) override;
  void OnAcceleratedPaint(
    CefRefPtr<CefBrowser> browser,
    PaintElementType type,
    const RectList& dirtyRects,
    const CefAcceleratedPaintInfo& info) override;

 private:
  int mWidth;
  int mHeight;
  CefRefPtr<CefBrowser> mBrowser;
  bool mClosed {false};
  std::vector<TestFrame> mFrames;
  std::vector<TestMessage> mMessages;
  // Opens the shared textures, as the host does, on a device of its own.
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;

  IMPLEMENT_REFCOUNTING(TestClient);
};

// CEF for the tests of this process: initialised on first use, shut down
// when the tests end.
void EnsureCefInitialized();
void ShutdownCefIfInitialized();
// Settings with the log and cache in `folder`.
CefSettings TestSettings(const std::filesystem::path& folder);
std::filesystem::path TestFolder();

// Creates a windowless browser on `url` and waits for OnAfterCreated.
CefRefPtr<TestClient> CreateTestBrowser(
  const std::string& url, int width, int height, bool sharedTexture = false, int frameRate = 30);
// Closes it and waits for OnBeforeClose.
void CloseTestBrowser(const CefRefPtr<TestClient>& client);
