/*
 * Declares the browser-process frame: a reference-counted CefFrame bound to one BrowserImpl. Its
 * id and main-frame flag are fixed at construction.
 */
#pragma once

#include <string>

#include "include/cef_frame.h"

namespace cef_standin {

class BrowserImpl;

// A frame as the browser process sees it.
class BrowserFrameImpl : public CefFrame {
 public:
  BrowserFrameImpl(CefRefPtr<BrowserImpl> browser, std::string id, bool isMain);

  bool IsValid() override;
  void LoadURL(const CefString& url) override;
  bool IsMain() override;
  CefString GetIdentifier() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override;
  void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

 private:
  // This reference keeps the browser alive for as long as any of its frame objects exists.
  const CefRefPtr<BrowserImpl> mBrowser;
  const std::string mId;
  const bool mIsMain;

  IMPLEMENT_REFCOUNTING(BrowserFrameImpl);
};

}// namespace cef_standin
