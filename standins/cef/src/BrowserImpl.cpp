/*
 * Runs a windowless browser on a Chromium page driven over DevTools. Start, on the UI thread, asks
 * the render handler for the view. The controller thread then creates and attaches a page target,
 * sets its background and metrics, starts a screencast and announces the browser to the render
 * process. Screencast frames arrive with session events and go into a FramePipeline under mMutex;
 * a UI task takes the newest one and paints it through OnPaint or a shared texture. Closing runs
 * CloseBrowser on the UI thread, ClosePage on the controller thread and FinishClose back on the UI
 * thread, moving the state from Open through Closing to Closed.
 */
#include "BrowserImpl.h"

#include <algorithm>
#include <cmath>

#include <wil/result.h>

#include "BrowserFrameImpl.h"
#include "BrowserRuntime.h"
#include "Log.h"
#include "ProcessMessageImpl.h"

namespace cef_standin {

namespace {

// Chromium's zoom: each level multiplies the factor by 1.2, within its
// bounds.
double ZoomFactor(double level) {
  // Level 0 gives 1.0 and level 1 gives 1.2. Level -2 gives about 0.694, and level 9 would give
  // about 5.16, which is held at 5.0.
  return std::clamp(std::pow(1.2, level), 0.25, 5.0);
}

// DevTools takes alpha as a fraction, so it is sent as only 0 or 1. The color's own alpha decides
// between them through the caller.
JsonValue Color(cef_color_t color, bool transparent) {
  JsonValue rgba;
  rgba.Set("r", static_cast<int>(CefColorGetR(color)));
  rgba.Set("g", static_cast<int>(CefColorGetG(color)));
  rgba.Set("b", static_cast<int>(CefColorGetB(color)));
  rgba.Set("a", transparent ? 0 : 1);
  return rgba;
}

// A windowless view must not be empty: CEF checks every rectangle the
// render handler gives, and a failed check ends the browser process.
void CheckViewRect(const CefRect& rect) {
  if (rect.width <= 0) {
    log::Fatal(fmt::format("Check failed: rect.width > 0 ({} vs. 0)", rect.width));
  }
  if (rect.height <= 0) {
    log::Fatal(fmt::format("Check failed: rect.height > 0 ({} vs. 0)", rect.height));
  }
}

}// namespace

// The frame rate is held to 1..60, so 120 becomes 60. A zero or negative setting gives 30.
BrowserImpl::BrowserImpl(
  std::weak_ptr<BrowserRuntime> runtime,
  int id,
  CefRefPtr<CefClient> client,
  bool sharedTexture,
  const CefBrowserSettings& settings,
  std::string url)
  : mRuntime(std::move(runtime)),
    mId(id),
    mSharedTexture(sharedTexture),
    mFrameRate(settings.windowless_frame_rate > 0 ? std::clamp(settings.windowless_frame_rate, 1, 60) : 30),
    mBackground(settings.background_color),
    mInitialUrl(std::move(url)),
    mClient(std::move(client)) {
}

std::shared_ptr<BrowserRuntime> BrowserImpl::Runtime() const {
  return mRuntime.lock();
}

bool BrowserImpl::RunsOnUi() const {
  const auto runtime = Runtime();
  return runtime && runtime->UiLoop().RunsTasksOnCurrentThread();
}

void BrowserImpl::PostUiTask(std::function<void()> task) {
  if (const auto runtime = Runtime()) {
    runtime->PostUi(std::move(task));
  }
}

// With askRenderHandler false, the stored view rect and screen scale are reused; SetZoomLevel
// works this way. Example: an 800x600 view, zoom level 1 and scale 1.5 give factor 1.2, CSS
// 667x500, device scale 1.8 and pixels 1200x900.
BrowserImpl::Metrics BrowserImpl::ComputeMetrics(bool askRenderHandler) {
  if (askRenderHandler && mRenderHandler) {
    CefRect rect;
    mRenderHandler->GetViewRect(this, rect);
    CheckViewRect(rect);
    mViewRect = rect;
    CefScreenInfo screen;
    // A screen info the handler does not fill, or a scale of zero or below, falls back to 1.
    mScreenScale = mRenderHandler->GetScreenInfo(this, screen) && screen.device_scale_factor > 0
      ? screen.device_scale_factor
      : 1.0f;
  }
  // CSS layout = view / zoom factor; pixels = view x screen scale.
  const double factor = ZoomFactor(mZoomLevel);
  Metrics metrics;
  // Held to at least 1, so an unset view rect still yields a 1x1 page rather than a zero size.
  const int width = std::max(mViewRect.width, 1);
  const int height = std::max(mViewRect.height, 1);
  metrics.mCssWidth = std::max(1, static_cast<int>(std::lround(width / factor)));
  metrics.mCssHeight = std::max(1, static_cast<int>(std::lround(height / factor)));
  metrics.mDeviceScaleFactor = mScreenScale * factor;
  metrics.mPixelWidth = std::max(1, static_cast<int>(std::lround(width * mScreenScale)));
  metrics.mPixelHeight = std::max(1, static_cast<int>(std::lround(height * mScreenScale)));
  return metrics;
}

void BrowserImpl::Start() {
  // Started after a close has begun, the browser skips creation and finishes the close instead.
  if (mState != State::Starting) {
    FinishClose();
    return;
  }
  mCreated = std::chrono::steady_clock::now();
  mRenderHandler = mClient ? mClient->GetRenderHandler() : nullptr;
  mLifeSpanHandler = mClient ? mClient->GetLifeSpanHandler() : nullptr;
  const auto runtime = Runtime();
  // Without a runtime nothing is created and the state stays Starting.
  if (!runtime) {
    return;
  }
  // Without a render handler the browser goes straight to Closed, and the runtime forgets it with
  // an empty session. No life-span callback runs.
  if (!mRenderHandler) {
    log::Error("Browser {} is not created: a windowless browser needs a render handler", mId);
    mState = State::Closed;
    runtime->Forget(mId, {});
    mClient = nullptr;
    mLifeSpanHandler = nullptr;
    return;
  }
  const Metrics metrics = ComputeMetrics(true);
  // The lambda's reference keeps the browser alive until the controller thread runs CreatePage
  // with the metrics computed here.
  runtime->Controller().Post([self = CefRefPtr<BrowserImpl>(this), metrics] { self->CreatePage(metrics); });
}

void BrowserImpl::CreatePage(Metrics metrics) {
  const auto runtime = Runtime();
  if (!runtime) {
    return;
  }
  auto& cdp = runtime->Cdp();
  try {
    JsonValue target;
    // The target starts at about:blank; the initial URL is loaded by Navigate only after setup.
    target.Set("url", "about:blank");
    target.Set("width", metrics.mCssWidth);
    target.Set("height", metrics.mCssHeight);
    // Each Call waits for its reply. A failed call throws CdpError, which the catch below turns
    // into a close on the UI thread.
    const std::string targetId = cdp.Call("Target.createTarget", std::move(target))["targetId"].AsString();
    JsonValue attach;
    attach.Set("targetId", targetId);
    attach.Set("flatten", true);
    const std::string sessionId = cdp.Call("Target.attachToTarget", std::move(attach))["sessionId"].AsString();
    {
      // Target, session and pipeline are published together under the mutex, so other threads see
      // them as one set.
      std::lock_guard lock(mMutex);
      mTargetId = targetId;
      mSessionId = sessionId;
      // The pipeline's callback does not paint: it posts Paint to the UI thread, where the render
      // handler is called.
      mPipeline = std::make_unique<FramePipeline>(
        [this] { PostUiTask([self = CefRefPtr<BrowserImpl>(this)] { self->Paint(); }); });
      mPipeline->SetFrameRate(mFrameRate);
    }
    // From here on, events of this session reach OnCdpEvent, before Page.enable can produce any.
    runtime->RouteSession(sessionId, this);
    cdp.Call("Page.enable", {}, sessionId);
    // A windowless browser whose background has alpha 0 paints
    // transparently.
    JsonValue background;
    background.Set("color", Color(mBackground, CefColorGetA(mBackground) == 0));
    cdp.Call("Emulation.setDefaultBackgroundColorOverride", std::move(background), sessionId);
    // ApplyMetrics also starts the screencast, so frames begin only after the page size is set.
    ApplyMetrics(metrics);

    JsonValue created;
    created.Set("t", "browser-created");
    created.Set("browser", mId);
    created.Set("target", targetId);
    // Without an answer within 60 seconds the page still opens; only the log records it.
    if (!runtime->SendToRenderer(created) ||
        !runtime->WaitForRenderer("browser-ready:" + std::to_string(mId), std::chrono::seconds(60))) {
      log::Error("Browser {}: the render process did not take the page; its scripts run without extensions", mId);
    }
  } catch (const CdpError& error) {
    log::Error("Browser {}: its page could not be created: {}", mId, error.what());
    PostUiTask([self = CefRefPtr<BrowserImpl>(this)] { self->FinishClose(); });
    return;
  }
  // Opening happens on the UI thread. If a close finished meanwhile, this does nothing. A Closing
  // state is kept, but OnAfterCreated still runs, and Paint then returns early.
  PostUiTask([self = CefRefPtr<BrowserImpl>(this)] {
    if (self->mState == State::Closed) {
      return;
    }
    if (self->mState == State::Starting) {
      self->mState = State::Open;
    }
    if (self->mLifeSpanHandler) {
      self->mLifeSpanHandler->OnAfterCreated(self);
    }
    // Paints any frame that arrived during start-up, which Paint held back while the state was
    // Starting.
    self->Paint();
  });
  // Posted to the controller queue, so the navigation runs after this task has returned.
  Navigate(mInitialUrl, {});
}

void BrowserImpl::ApplyMetrics(const Metrics& metrics) {
  const auto runtime = Runtime();
  // The session id is copied under the lock; it is empty until CreatePage has attached.
  const std::string sessionId = [this] {
    std::lock_guard lock(mMutex);
    return mSessionId;
  }();
  if (!runtime || sessionId.empty()) {
    return;
  }
  auto& cdp = runtime->Cdp();
  JsonValue device;
  device.Set("width", metrics.mCssWidth);
  device.Set("height", metrics.mCssHeight);
  device.Set("deviceScaleFactor", metrics.mDeviceScaleFactor);
  device.Set("mobile", false);
  // A CdpError from these calls goes to the caller; CreatePage, SetZoomLevel and WasResized each
  // catch it.
  cdp.Call("Emulation.setDeviceMetricsOverride", std::move(device), sessionId);
  {
    std::lock_guard lock(mMutex);
    // The pipeline is given both the CSS size of the screencast images and the pixel size of the
    // painted frames.
    if (mPipeline) {
      mPipeline->SetFrameSize(metrics.mCssWidth, metrics.mCssHeight, metrics.mPixelWidth, metrics.mPixelHeight);
    }
  }
  // The screencast keeps the frame size it started with: start it again.
  // Its images have the page's size in DIPs (the CSS layout here), whatever
  // the device scale factor.
  cdp.Call("Page.stopScreencast", {}, sessionId);
  JsonValue screencast;
  screencast.Set("format", "png");
  screencast.Set("everyNthFrame", 1);
  // Frames are acknowledged as they come: room for a burst that comes while
  // the DevTools reader is kept from running.
  screencast.Set("maxFramesInFlight", 8);
  cdp.Call("Page.startScreencast", std::move(screencast), sessionId);
}

void BrowserImpl::Navigate(const std::string& url, const std::string& frameId) {
  const auto runtime = Runtime();
  if (!runtime) {
    return;
  }
  // Runs on the controller thread. A navigation that finds no session yet, or a closed browser, is
  // dropped.
  runtime->Controller().Post([self = CefRefPtr<BrowserImpl>(this), url, frameId] {
    const auto runtime = self->Runtime();
    std::string sessionId;
    {
      std::lock_guard lock(self->mMutex);
      sessionId = self->mSessionId;
    }
    if (!runtime || sessionId.empty() || self->mState == State::Closed) {
      return;
    }
    JsonValue navigate;
    navigate.Set("url", url);
    if (!frameId.empty()) {
      navigate.Set("frameId", frameId);
    }
    try {
      const JsonValue result = runtime->Cdp().Call("Page.navigate", std::move(navigate), sessionId);
      // Page.navigate reports a load error in errorText rather than as a failed call.
      if (const JsonValue* error = result.Find("errorText")) {
        log::Warning("Browser {}: loading {} failed: {}", self->mId, url, error->AsString());
      }
    } catch (const CdpError& error) {
      log::Warning("Browser {}: loading {} failed: {}", self->mId, url, error.what());
    }
  });
}

void BrowserImpl::OnCdpEvent(const std::string& method, JsonValue& params) {
  if (method == "Page.screencastFrame") {
    // Acknowledged as it comes: Chromium drops, for good, each change that
    // it captures while too many frames are unacknowledged, and a page's
    // last change may be the one it keeps showing. The pipeline keeps only
    // the newest frame.
    std::string sessionId;
    {
      std::lock_guard lock(mMutex);
      sessionId = mSessionId;
      if (JsonValue* data = params.Find("data"); mPipeline && data) {
        mPipeline->Push(data->TakeString());
      }
    }
    if (const auto runtime = Runtime()) {
      JsonValue ack;
      // The ack returns the frame's screencast number, which the event calls sessionId. The
      // DevTools session is passed separately to Post.
      ack.Set("sessionId", params["sessionId"].AsInt());
      // Post, unlike Call, does not wait for a reply before returning.
      runtime->Cdp().Post("Page.screencastFrameAck", std::move(ack), sessionId);
    }
  } else if (method == "Page.frameNavigated") {
    const JsonValue& frame = params["frame"];
    std::lock_guard lock(mMutex);
    // Page.frameNavigated gives the fragment apart, so the stored URL is the URL with the fragment
    // appended.
    mFrameUrls[frame["id"].AsString()] = frame["url"].AsString() + frame["urlFragment"].AsString();
  } else if (method == "Page.navigatedWithinDocument") {
    std::lock_guard lock(mMutex);
    mFrameUrls[params["frameId"].AsString()] = params["url"].AsString();
  } else if (method == "Page.frameDetached") {
    std::lock_guard lock(mMutex);
    // Once a frame is forgotten, FrameUrl returns an empty string for it.
    mFrameUrls.erase(params["frameId"].AsString());
  } else if (method == "Inspector.targetCrashed") {
    log::Error("Browser {}: the page's renderer crashed", mId);
  }
}

void BrowserImpl::Paint() {
  // A frame that comes while the browser starts stays ready until it is
  // open: a page that paints once has no other frame, and CEF paints a
  // page's latest frame.
  if (mState != State::Open || !mRenderHandler) {
    return;
  }
  int width = 0;
  int height = 0;
  bool taken = false;
  {
    std::lock_guard lock(mMutex);
    // TakeFrame fills mFrame and the size under the lock; false means there is no new frame to
    // paint.
    taken = mPipeline && mPipeline->TakeFrame(mFrame, width, height);
  }
  if (!taken) {
    return;
  }
  ++mFrameCount;
  // The whole frame is reported as dirty.
  const CefRenderHandler::RectList dirty {CefRect(0, 0, width, height)};
  if (!mSharedTexture) {
    mRenderHandler->OnPaint(this, PET_VIEW, dirty, mFrame.data(), width, height);
    return;
  }
  const auto runtime = Runtime();
  SharedTextureDevice* device = runtime ? runtime->TextureDevice() : nullptr;
  if (!device) {
    return;
  }
  HANDLE handle = nullptr;
  try {
    // The texture is made on first use and kept across frames until FinishClose releases it.
    if (!mTexture) {
      mTexture = std::make_unique<SharedTexture>(*device);
    }
    handle = mTexture->Upload(mFrame.data(), width, height);
  } catch (const wil::ResultException& error) {
    log::Error("Browser {}: a frame could not be put in a shared texture: {:#010x}", mId, static_cast<uint32_t>(error.GetErrorCode()));
    return;
  }
  if (!handle) {
    log::Warning("Browser {}: the previous frame's texture is still held; frame skipped", mId);
    return;
  }
  CefAcceleratedPaintInfo info;
  info.shared_texture_handle = handle;
  info.format = CEF_COLOR_TYPE_BGRA_8888;
  // Microseconds since Start, on the steady clock, so the value never goes backwards.
  info.extra.timestamp = static_cast<uint64_t>(
    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - mCreated).count());
  info.extra.coded_size = {width, height};
  info.extra.visible_rect = {0, 0, width, height};
  info.extra.content_rect = {0, 0, width, height};
  info.extra.source_size = {width, height};
  info.extra.has_source_size = 1;
  info.extra.capture_update_rect = {0, 0, width, height};
  info.extra.has_capture_update_rect = 1;
  // The counter counts each frame taken from the pipeline, including frames dropped after that in
  // the texture path.
  info.extra.capture_counter = mFrameCount;
  info.extra.has_capture_counter = 1;
  mRenderHandler->OnAcceleratedPaint(this, PET_VIEW, dirty, info);
}

void BrowserImpl::OnRendererMessage(const std::string& frameId, const JsonValue& message) {
  // As in CEF, a frame that sends a message has its URL by then. Only an
  // unknown frame takes the sender's: a URL that Chromium reported to us
  // may be newer than the message.
  if (const JsonValue* url = message.Find("frameUrl"); url && !url->AsString().empty()) {
    std::lock_guard lock(mMutex);
    mFrameUrls.try_emplace(frameId, url->AsString());
  }
  CefRefPtr<CefProcessMessage> received = ProcessMessageImpl::FromJson(message);
  PostUiTask([self = CefRefPtr<BrowserImpl>(this), frameId, received] {
    if (self->mState == State::Closed || !self->mClient) {
      return;
    }
    // The main frame comes from the cached object. Any other frame gets a new object for each
    // message.
    CefRefPtr<CefFrame> frame = frameId == self->MainFrameId()
      ? self->GetMainFrame()
      : CefRefPtr<CefFrame>(new BrowserFrameImpl(self, frameId, false));
    self->mClient->OnProcessMessageReceived(self, frame, PID_RENDERER, received);
  });
}

void BrowserImpl::ClosePage() {
  const auto runtime = Runtime();
  std::unique_ptr<FramePipeline> pipeline;
  std::string sessionId;
  std::string targetId;
  {
    std::lock_guard lock(mMutex);
    pipeline = std::move(mPipeline);
    sessionId = mSessionId;
    targetId = mTargetId;
  }
  // The pipeline is destroyed outside the lock, so its teardown does not run while mMutex is held.
  pipeline.reset();
  if (runtime && !targetId.empty()) {
    JsonValue closing;
    closing.Set("t", "browser-closing");
    closing.Set("browser", mId);
    // The render process gets up to 30 seconds to let go of the page before the target closes. If
    // sending fails, there is no wait.
    if (runtime->SendToRenderer(closing)) {
      runtime->WaitForRenderer("browser-closed:" + std::to_string(mId), std::chrono::seconds(30));
    }
    JsonValue close;
    close.Set("targetId", targetId);
    try {
      runtime->Cdp().Call("Target.closeTarget", std::move(close));
    } catch (const CdpError& error) {
      log::Warning("Browser {}: closing its page failed: {}", mId, error.what());
    }
  }
  // FinishClose runs on the UI thread even when no page was ever created.
  PostUiTask([self = CefRefPtr<BrowserImpl>(this)] { self->FinishClose(); });
}

void BrowserImpl::FinishClose() {
  // A second call returns here, for instance when both a failed CreatePage and ClosePage post it.
  if (mState == State::Closed) {
    return;
  }
  mState = State::Closed;
  std::unique_ptr<FramePipeline> pipeline;
  {
    std::lock_guard lock(mMutex);
    pipeline = std::move(mPipeline);
  }
  pipeline.reset();
  mTexture.reset();
  if (mLifeSpanHandler) {
    // OnBeforeClose comes after the pipeline and texture are gone, and the state is already
    // Closed, so no paint follows it.
    mLifeSpanHandler->OnBeforeClose(this);
  }
  std::string sessionId;
  {
    std::lock_guard lock(mMutex);
    sessionId = mSessionId;
    mMainFrame = nullptr;
  }
  // CEF holds nothing of the application's after OnBeforeClose.
  mRenderHandler = nullptr;
  mLifeSpanHandler = nullptr;
  mClient = nullptr;
  if (const auto runtime = Runtime()) {
    // Forget comes last; tasks that still hold references can keep this object alive after it.
    runtime->Forget(mId, sessionId);
  }
}

std::string BrowserImpl::FrameUrl(const std::string& frameId) {
  std::lock_guard lock(mMutex);
  const auto url = mFrameUrls.find(frameId);
  return url == mFrameUrls.end() ? std::string() : url->second;
}

std::string BrowserImpl::MainFrameId() {
  std::lock_guard lock(mMutex);
  return mTargetId;
}

bool BrowserImpl::IsValid() {
  return mState != State::Closed;
}

CefRefPtr<CefBrowserHost> BrowserImpl::GetHost() {
  return this;
}

int BrowserImpl::GetIdentifier() {
  return mId;
}

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  // Needs the same id and the same implementation class, so a browser of another kind with an
  // equal id is not the same.
  return that && that->GetIdentifier() == mId && dynamic_cast<BrowserImpl*>(that.get()) != nullptr;
}

bool BrowserImpl::IsPopup() {
  return false;
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  std::lock_guard lock(mMutex);
  if (mState == State::Closed) {
    return nullptr;
  }
  // Rebuilt when the target id has changed, for example when an earlier call cached a frame with
  // an empty id before the page existed.
  if (!mMainFrame || mMainFrame->GetIdentifier().ToString() != mTargetId) {
    mMainFrame = new BrowserFrameImpl(this, mTargetId, true);
  }
  return mMainFrame;
}

CefRefPtr<CefBrowser> BrowserImpl::GetBrowser() {
  return this;
}

void BrowserImpl::CloseBrowser(bool force_close) {
  // Moves to the UI thread first, as SetZoomLevel and WasResized also do.
  if (!RunsOnUi()) {
    PostUiTask([self = CefRefPtr<BrowserImpl>(this), force_close] { self->CloseBrowser(force_close); });
    return;
  }
  // Only a Starting or Open browser begins to close; later calls return here.
  State expected = mState;
  if (expected == State::Closing || expected == State::Closed) {
    return;
  }
  // Nothing runs unload handlers here: a windowless browser closes at once.
  if (mLifeSpanHandler) {
    mLifeSpanHandler->DoClose(this);
  }
  // Closing is set after DoClose returns. ClosePage then runs on the controller thread.
  mState = State::Closing;
  if (const auto runtime = Runtime()) {
    runtime->Controller().Post([self = CefRefPtr<BrowserImpl>(this)] { self->ClosePage(); });
  }
}

CefRefPtr<CefClient> BrowserImpl::GetClient() {
  return mClient;
}

double BrowserImpl::GetZoomLevel() {
  return mZoomLevel;
}

void BrowserImpl::SetZoomLevel(double zoomLevel) {
  if (!RunsOnUi()) {
    PostUiTask([self = CefRefPtr<BrowserImpl>(this), zoomLevel] { self->SetZoomLevel(zoomLevel); });
    return;
  }
  // An unchanged level, or a browser that is closing or closed, changes nothing.
  if (zoomLevel == mZoomLevel || mState == State::Closing || mState == State::Closed) {
    return;
  }
  mZoomLevel = zoomLevel;
  // Reuses the stored view and scale; only the zoom factor differs.
  const Metrics metrics = ComputeMetrics(false);
  if (const auto runtime = Runtime()) {
    runtime->Controller().Post([self = CefRefPtr<BrowserImpl>(this), metrics] {
      try {
        self->ApplyMetrics(metrics);
      } catch (const CdpError& error) {
        log::Warning("Browser {}: zooming failed: {}", self->mId, error.what());
      }
    });
  }
}

void BrowserImpl::ShowDevTools(
  const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&, const CefPoint&) {
  const auto runtime = Runtime();
  const std::string targetId = MainFrameId();
  if (!runtime) {
    return;
  }
  const int port = runtime->DevToolsPort();
  log::Info(
    "DevTools for browser {} ({}): open devtools://devtools/bundled/inspector.html?ws=127.0.0.1:{}/devtools/page/{} "
    "in a Chromium-based browser, or add 127.0.0.1:{} in its chrome://inspect page",
    mId,
    FrameUrl(targetId).empty() ? mInitialUrl : FrameUrl(targetId),
    port,
    targetId,
    port);
}

void BrowserImpl::WasResized() {
  if (!RunsOnUi()) {
    PostUiTask([self = CefRefPtr<BrowserImpl>(this)] { self->WasResized(); });
    return;
  }
  if (mState == State::Closing || mState == State::Closed) {
    return;
  }
  // Asks the render handler again, because a resize means the view rect may have changed.
  const Metrics metrics = ComputeMetrics(true);
  if (const auto runtime = Runtime()) {
    runtime->Controller().Post([self = CefRefPtr<BrowserImpl>(this), metrics] {
      try {
        self->ApplyMetrics(metrics);
      } catch (const CdpError& error) {
        log::Warning("Browser {}: resizing failed: {}", self->mId, error.what());
      }
    });
  }
}

}// namespace cef_standin
