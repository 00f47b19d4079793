/*
 * Runs the test app on both CEF process sides, connected by process messages. On the render side,
 * TestRenderApp registers a TestNative extension when WebKit starts. It keeps the main frame's V8
 * context and points window.resizeTo at TestNative.report. It also runs "eval" requests in that
 * kept context and sends each event and result to the browser as a named message of strings. On
 * the browser side, TestClient stores those messages, and every painted frame, as software pixels
 * or as pixels read back from a shared texture. The free functions start CEF once per process,
 * then create browsers and close them, waiting until each finishes.
 */
#include "CefTestApp.h"

#include <gtest/gtest.h>

#include <D3D11TestSupport.h>
#include <fmt/format.h>

#include "include/cef_v8.h"

namespace {

// Script for the test/native extension: the global TestNative.report passes all its arguments to
// the native function TestNative_report, which reaches Execute because OnWebKitInitialized
// registers this app as the extension's handler.
constexpr const char* kExtension = R"(const TestNative = new class {
  report(...values) {
    native function TestNative_report();
    TestNative_report(...values);
  }
};)";

// Used as the script URL for the eval in OnContextCreated; evals from process messages append
// "/processMessage", so their source differs from the resizeTo setup.
constexpr const char* kScriptOrigin = "https://cef-test.invalid";

// Argument i of the message is strings[i]; on the browser side,
// TestClient::OnProcessMessageReceived stores these as TestMessage::mStrings, in the same order.
void SendToBrowser(CefRefPtr<CefFrame> frame, const std::string& name, const std::vector<CefString>& strings) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  for (size_t i = 0; i < strings.size(); ++i) {
    message->GetArgumentList()->SetString(i, strings[i]);
  }
  frame->SendProcessMessage(PID_BROWSER, message);
}

// Stays true from a successful CefInitialize until ShutdownCefIfInitialized, so
// EnsureCefInitialized can be called before every browser.
bool gCefInitialized = false;

// The value's type as its Is* methods answer (Int, UInt, Double, String,
// Bool, undefined, null), then what its getters return.
std::string Describe(CefV8Value& value) {
  // The order of this array fixes the letter positions, so a value that answers true only to
  // IsString starts with "---S---".
  const std::pair<bool, char> flags[] = {
    {value.IsInt(), 'I'}, {value.IsUInt(), 'U'}, {value.IsDouble(), 'D'}, {value.IsString(), 'S'},
    {value.IsBool(), 'B'}, {value.IsUndefined(), 'u'}, {value.IsNull(), 'n'}};
  std::string text;
  for (const auto& [set, letter] : flags) {
    text += set ? letter : '-';
  }
  // All four getters are called whatever the type, so the numbers after the letters show what CEF
  // gives back even for a mismatched type.
  return fmt::format(
    "{} {} {} {} {}", text, value.GetIntValue(), value.GetUIntValue(), value.GetDoubleValue(),
    value.GetBoolValue());
}

}// namespace

std::string TestPageUrl(const std::string& name) {
  return std::string("file://") + CEF_TEST_PAGES + "/" + name;
}

void TestRenderApp::OnWebKitInitialized() {
  // Must run before any context exists, so that TestNative is defined in every page script.
  CefRegisterExtension("test/native", kExtension, this);
}

void TestRenderApp::OnContextCreated(
  CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  // Keeps a context only when it is the main frame's own; contexts of other frames only send the
  // notification at the end.
  if (frame->IsMain() && frame->GetV8Context()->IsSame(context)) {
    mHeldContext = context;
    // Eval needs an entered context; Exit runs only after a successful Enter. The result and any
    // exception are ignored.
    if (context->Enter()) {
      CefRefPtr<CefV8Value> result;
      CefRefPtr<CefV8Exception> exception;
      // After this, a page call such as window.resizeTo(800, 600) sends a "report" message that
      // holds two Describe strings.
      context->Eval("window.resizeTo = TestNative.report;", kScriptOrigin, 1, result, exception);
      context->Exit();
    }
  }
  // Sent for every context, held or not; the browser side records whether the frame was the main
  // one and stores its URL.
  SendToBrowser(frame, "context-created", {frame->GetURL()});
}

void TestRenderApp::OnContextReleased(
  CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  // Releasing another frame's context leaves the kept context alone.
  if (mHeldContext && mHeldContext->IsSame(context)) {
    mHeldContext = nullptr;
  }
  SendToBrowser(frame, "context-released", {frame->GetURL()});
}

bool TestRenderApp::OnProcessMessageReceived(
  CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
  if (message->GetName() != "eval") {
    return false;
  }
  // Stays "no context" when no context is kept or Enter fails, so the browser gets a reply in
  // every case.
  std::string outcome = "no context";
  if (mHeldContext && mHeldContext->Enter()) {
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    if (mHeldContext->Eval(
          message->GetArgumentList()->GetString(0), std::string(kScriptOrigin) + "/processMessage", 0, result, exception)) {
      outcome = "result " + Describe(*result);
    } else {
      outcome = "exception " + exception->GetMessage().ToString();
    }
    mHeldContext->Exit();
  }
  // The reply goes through the main frame, whichever frame carried the request.
  SendToBrowser(browser->GetMainFrame(), "eval-done", {outcome});
  return true;
}

bool TestRenderApp::Execute(
  const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&, CefString&) {
  // Returning false for other names leaves them to CEF.
  if (name != "TestNative_report") {
    return false;
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("report");
  for (size_t i = 0; i < arguments.size(); ++i) {
    message->GetArgumentList()->SetString(i, Describe(*arguments[i]));
  }
  // The frame of the context that is running now is the one whose script called report, so the
  // browser records that frame's URL.
  CefV8Context::GetCurrentContext()->GetFrame()->SendProcessMessage(PID_BROWSER, message);
  return true;
}

TestClient::TestClient(int width, int height) : mWidth(width), mHeight(height) {
}

void TestClient::SetViewSize(int width, int height) {
  mWidth = width;
  mHeight = height;
}

// Searches from index `from`; a `from` at or past the end returns null. The pointer is good only
// until mMessages grows again.
const TestMessage* TestClient::FindMessage(const std::string& name, size_t from) const {
  for (size_t i = from; i < mMessages.size(); ++i) {
    if (mMessages[i].mName == name) {
      return &mMessages[i];
    }
  }
  return nullptr;
}

bool TestClient::OnProcessMessageReceived(
  CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source, CefRefPtr<CefProcessMessage> message) {
  // EXPECT checks report a failure without returning, so the message is still recorded.
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_EQ(source, PID_RENDERER);
  EXPECT_TRUE(browser->IsSame(mBrowser));
  TestMessage received;
  received.mName = message->GetName().ToString();
  const auto arguments = message->GetArgumentList();
  for (size_t i = 0; i < arguments->GetSize(); ++i) {
    received.mStrings.push_back(arguments->GetString(i).ToString());
  }
  received.mFromMainFrame = frame->IsMain();
  received.mFrameUrl = frame->GetURL().ToString();
  mMessages.push_back(std::move(received));
  return true;
}

void TestClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  // CreateTestBrowser waits for this pointer before returning the client.
  mBrowser = browser;
}

void TestClient::OnBeforeClose(CefRefPtr<CefBrowser>) {
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  // CloseTestBrowser waits on mClosed; clearing mBrowser drops this client's reference.
  mClosed = true;
  mBrowser = nullptr;
}

void TestClient::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) {
  // The size comes from the constructor or the last SetViewSize.
  rect = CefRect(0, 0, mWidth, mHeight);
}

void TestClient::OnPaint(
  CefRefPtr<CefBrowser>, PaintElementType type, const RectList&, const void* buffer, int width, int height) {
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_EQ(type, PET_VIEW);
  TestFrame frame;
  frame.mWidth = width;
  frame.mHeight = height;
  const auto* pixels = static_cast<const uint32_t*>(buffer);
  // Copies width * height 32-bit pixels, rows packed at width; the multiplication is done in
  // size_t.
  frame.mPixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  mFrames.push_back(std::move(frame));
}

void TestClient::OnAcceleratedPaint(
  CefRefPtr<CefBrowser>, PaintElementType type, const RectList&, const CefAcceleratedPaintInfo& info) {
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_EQ(type, PET_VIEW);
  // The device and context are made on the first accelerated paint and used again for every later
  // one.
  if (!mDevice) {
    auto device = CreateCompatDevice();
    mDevice = device.mDevice;
    mContext = device.mContext;
  }
  // As the host: open the handle on its own device, take the keyed
  // mutex, copy, give the mutex back.
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  // When an ASSERT fails, it returns from this void method, so no frame is recorded.
  ASSERT_HRESULT_SUCCEEDED(mDevice->OpenSharedResource1(info.shared_texture_handle, IID_PPV_ARGS(&texture)));
  Microsoft::WRL::ComPtr<IDXGIKeyedMutex> keyedMutex;
  ASSERT_HRESULT_SUCCEEDED(texture.As(&keyedMutex));
  // Key 0 with a 500 ms wait; any result other than S_OK returns here without a frame, with the
  // mutex not taken.
  ASSERT_EQ(keyedMutex->AcquireSync(0, 500), S_OK);
  TestFrame frame;
  frame.mAccelerated = true;
  frame.mInfo = info;
  // The frame size comes from the visible rectangle in the paint info, not from the texture's
  // description.
  frame.mWidth = info.extra.visible_rect.width;
  frame.mHeight = info.extra.visible_rect.height;
  frame.mPixels = ReadBack<uint32_t>(mContext.Get(), texture.Get());
  keyedMutex->ReleaseSync(0);
  mFrames.push_back(std::move(frame));
}

std::filesystem::path TestFolder() {
  // Made once per process; the process id in the name keeps test processes that run at the same
  // time apart.
  static const std::filesystem::path folder =
    std::filesystem::temp_directory_path() / ("cef-standin-test-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  return folder;
}

CefSettings TestSettings(const std::filesystem::path& folder) {
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  settings.no_sandbox = 1;
  settings.log_severity = LOGSEVERITY_VERBOSE;
  // A CefString attached to the structure's field writes the path into the settings themselves.
  CefString(&settings.log_file) = (folder / "cef.log").wstring();
  CefString(&settings.root_cache_path) = (folder / "cache").wstring();
  return settings;
}

void EnsureCefInitialized() {
  if (gCefInitialized) {
    return;
  }
  CefRefPtr<TestRenderApp> app = new TestRenderApp;
  // When this fails, the flag stays false, so the next call tries again.
  ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), TestSettings(TestFolder()), app, nullptr));
  gCefInitialized = true;
}

void ShutdownCefIfInitialized() {
  if (gCefInitialized) {
    CefShutdown();
    gCefInitialized = false;
  }
}

CefRefPtr<TestClient> CreateTestBrowser(const std::string& url, int width, int height, bool sharedTexture, int frameRate) {
  EnsureCefInitialized();
  CefRefPtr<TestClient> client = new TestClient(width, height);
  CefWindowInfo windowInfo;
  windowInfo.SetAsWindowless(nullptr);
  // Sets whether CEF paints through OnAcceleratedPaint (shared textures) or through OnPaint (pixel
  // buffers).
  windowInfo.shared_texture_enabled = sharedTexture ? 1 : 0;
  CefBrowserSettings settings;
  settings.windowless_frame_rate = frameRate;
  EXPECT_TRUE(CefBrowserHost::CreateBrowser(windowInfo, client, url, settings, nullptr, nullptr));
  // OnAfterCreated sets Browser(); the test fails when RunUntil returns false.
  EXPECT_TRUE(RunUntil([&] { return client->Browser() != nullptr; }));
  return client;
}

void CloseTestBrowser(const CefRefPtr<TestClient>& client) {
  // The browser is null when OnBeforeClose has already run; the wait below then ends at once.
  if (auto browser = client->Browser()) {
    browser->GetHost()->CloseBrowser(true);
  }
  EXPECT_TRUE(RunUntil([&] { return client->Closed(); }));
}
