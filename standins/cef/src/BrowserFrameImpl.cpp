/*
 * Implements the browser-process frame by delegating to its BrowserImpl. Validity, navigation and
 * URL lookups go through the browser. A process message is emptied into a JSON envelope tagged
 * with the browser and frame ids, and the runtime sends it to the render process.
 */
#include "BrowserFrameImpl.h"

#include "BrowserImpl.h"
#include "BrowserRuntime.h"
#include "Log.h"
#include "ProcessMessageImpl.h"

namespace cef_standin {

BrowserFrameImpl::BrowserFrameImpl(CefRefPtr<BrowserImpl> browser, std::string id, bool isMain)
  : mBrowser(std::move(browser)), mId(std::move(id)), mIsMain(isMain) {
}

bool BrowserFrameImpl::IsValid() {
  // False once the browser is closed, and also for a main frame made before the page target
  // existed, whose id is empty.
  return mBrowser->IsValid() && !mId.empty();
}

void BrowserFrameImpl::LoadURL(const CefString& url) {
  // A main frame passes an empty frame id, which Navigate sends as a navigation of the page
  // itself.
  mBrowser->Navigate(url.ToString(), mIsMain ? std::string() : mId);
}

bool BrowserFrameImpl::IsMain() {
  return mIsMain;
}

CefString BrowserFrameImpl::GetIdentifier() {
  return mId;
}

CefString BrowserFrameImpl::GetURL() {
  return mBrowser->FrameUrl(mId);
}

CefRefPtr<CefBrowser> BrowserFrameImpl::GetBrowser() {
  return mBrowser.get();
}

CefRefPtr<CefV8Context> BrowserFrameImpl::GetV8Context() {
  return nullptr;
}

void BrowserFrameImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  auto* impl = dynamic_cast<ProcessMessageImpl*>(message.get());
  if (target_process != PID_RENDERER || !impl || !impl->IsValid()) {
    log::Warning("SendProcessMessage from the browser process goes to PID_RENDERER with a valid message only");
    return;
  }
  const auto runtime = BrowserRuntime::Get();
  if (!runtime || !IsValid()) {
    return;
  }
  // The message's content is taken out for sending. Routing fields then tell the render process
  // which browser and frame it belongs to.
  JsonValue envelope = impl->TakeForSending();
  envelope.Set("t", "message");
  envelope.Set("browser", mBrowser->GetIdentifier());
  envelope.Set("frame", mId);
  runtime->SendToRenderer(envelope);
}

}// namespace cef_standin
