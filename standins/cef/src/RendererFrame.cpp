/*
 * Implements a render-process CefFrame holding its browser, id, URL and the current context that
 * RendererBrowser announced. LoadURL and SendProcessMessage go through the process-wide
 * RendererRuntime and do nothing when there is none. RendererBrowser calls Invalidate when the
 * frame detaches or the browser is destroyed.
 */
#include "RendererFrame.h"

#include "Log.h"
#include "ProcessMessageImpl.h"
#include "RendererBrowser.h"
#include "RendererRuntime.h"
#include "V8ContextImpl.h"

namespace cef_standin {

RendererFrame::RendererFrame(CefRefPtr<RendererBrowser> browser, std::string id, bool isMain)
  : mBrowser(std::move(browser)), mId(std::move(id)), mIsMain(isMain) {
}

CefRefPtr<V8ContextImpl> RendererFrame::Context() const {
  return mContext;
}

void RendererFrame::SetContext(CefRefPtr<V8ContextImpl> context) {
  mContext = std::move(context);
}

void RendererFrame::Invalidate() {
  mValid = false;
  // With the context dropped, an invalidated frame returns null from GetV8Context.
  mContext = nullptr;
}

bool RendererFrame::IsValid() {
  return mValid;
}

void RendererFrame::LoadURL(const CefString& url) {
  RendererRuntime* runtime = RendererRuntime::Get();
  if (!runtime || !mValid) {
    return;
  }
  JsonValue navigate;
  navigate.Set("url", url.ToString());
  // Without frameId, Page.navigate goes to the session's main frame.
  if (!mIsMain) {
    navigate.Set("frameId", mId);
  }
  runtime->Cdp().Post("Page.navigate", std::move(navigate), mBrowser->SessionId());
}

bool RendererFrame::IsMain() {
  return mIsMain;
}

CefString RendererFrame::GetIdentifier() {
  return mId;
}

CefString RendererFrame::GetURL() {
  return mUrl;
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() {
  return mBrowser.get();
}

CefRefPtr<CefV8Context> RendererFrame::GetV8Context() {
  return mContext.get();
}

void RendererFrame::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  auto* impl = dynamic_cast<ProcessMessageImpl*>(message.get());
  RendererRuntime* runtime = RendererRuntime::Get();
  // Only messages made by this implementation, still valid and addressed to PID_BROWSER, are sent;
  // any other is logged and dropped.
  if (target_process != PID_BROWSER || !impl || !impl->IsValid()) {
    log::Warning("SendProcessMessage from a render process goes to PID_BROWSER with a valid message only");
    return;
  }
  // The runtime is checked before TakeForSending, so without a runtime the message stays valid.
  if (!runtime) {
    return;
  }
  JsonValue envelope = impl->TakeForSending();
  // "t" marks the envelope as a process message for the browser process.
  envelope.Set("t", "message");
  envelope.Set("browser", mBrowser->GetIdentifier());
  envelope.Set("frame", mId);
  // This process saw the frame's navigation before the script that sends
  // this ran; the browser process learns of it on its own connection, which
  // may lag behind.
  envelope.Set("frameUrl", mUrl);
  runtime->SendToBrowser(envelope);
}

}// namespace cef_standin
