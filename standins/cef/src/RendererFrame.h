/*
 * Represents one frame in the render process as a CefFrame. It holds the browser that owns it, an
 * identifier and a main-frame flag fixed at construction, the frame's current URL, and the V8
 * context attached to it. SetUrl and SetContext replace that state as the page changes, and mValid
 * starts true for a new frame.
 */
#pragma once

#include <string>

#include "include/cef_frame.h"

namespace cef_standin {

class RendererBrowser;
class V8ContextImpl;

// A frame as the render process sees it (renderer thread only).
class RendererFrame : public CefFrame {
 public:
  RendererFrame(CefRefPtr<RendererBrowser> browser, std::string id, bool isMain);

  void SetUrl(std::string url) {
    mUrl = std::move(url);
  }
  CefRefPtr<V8ContextImpl> Context() const;
  void SetContext(CefRefPtr<V8ContextImpl> context);
  // The frame is gone.
  void Invalidate();

  bool IsValid() override;
  void LoadURL(const CefString& url) override;
  bool IsMain() override;
  CefString GetIdentifier() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override;
  void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

 private:
  CefRefPtr<RendererBrowser> mBrowser;
  const std::string mId;
  const bool mIsMain;
  std::string mUrl;
  CefRefPtr<V8ContextImpl> mContext;
  bool mValid {true};

  IMPLEMENT_REFCOUNTING(RendererFrame);
};

}// namespace cef_standin
