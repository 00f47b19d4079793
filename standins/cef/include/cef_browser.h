#pragma once

#include "include/cef_base.h"
#include "include/cef_frame.h"
#include "include/internal/cef_standin_declared.h"

class CefBrowserHost;
class CefClient;

// A browser: one page and its frames.
class CefBrowser : public virtual CefBaseRefCounted {
 public:
  // False after OnBeforeClose.
  virtual bool IsValid() = 0;
  // Browser process only.
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
};

// The browser process's side of a browser.
class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  typedef cef_paint_element_type_t PaintElementType;

  // Creates a browser asynchronously, from any thread of the browser
  // process; the client's life span handler receives it in OnAfterCreated.
  // Only windowless browsers are supported here.
  static bool CreateBrowser(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefDictionaryValue> extra_info,
    CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Closes the browser; the client's life span handler receives
  // OnBeforeClose on the UI thread.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  // UI thread only.
  virtual double GetZoomLevel() = 0;
  // 0.0 is 100 %; each level multiplies the zoom factor by 1.2.
  virtual void SetZoomLevel(double zoomLevel) = 0;
  // Makes the page inspectable with Chromium's developer tools (this
  // stand-in logs where); all parameters are optional.
  virtual void ShowDevTools(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefBrowserSettings& settings,
    const CefPoint& inspect_element_at) = 0;
  // Asks the render handler for the view rectangle again and repaints.
  virtual void WasResized() = 0;
};
