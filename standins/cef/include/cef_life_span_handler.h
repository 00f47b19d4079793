/*
 * Declares the callbacks around a browser's life, called on the UI thread: popup requests,
 * creation and closing. Each has a default that does nothing or returns false, so an application
 * overrides only what it needs.
 */
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_values.h"

class CefClient;

// Implemented by the application: a browser's creation and closing. Called
// on the UI thread.
class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_window_open_disposition_t WindowOpenDisposition;

  // By default returns false and leaves every out-parameter as it came.
  virtual bool OnBeforePopup(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    int popup_id,
    const CefString& target_url,
    const CefString& target_frame_name,
    WindowOpenDisposition target_disposition,
    bool user_gesture,
    const CefPopupFeatures& popupFeatures,
    CefWindowInfo& windowInfo,
    CefRefPtr<CefClient>& client,
    CefBrowserSettings& settings,
    CefRefPtr<CefDictionaryValue>& extra_info,
    bool* no_javascript_access) {
    return false;
  }
  virtual void OnBeforePopupAborted(CefRefPtr<CefBrowser> browser, int popup_id) {
  }
  virtual void OnBeforeDevToolsPopup(
    CefRefPtr<CefBrowser> browser,
    CefWindowInfo& windowInfo,
    CefRefPtr<CefClient>& client,
    CefBrowserSettings& settings,
    CefRefPtr<CefDictionaryValue>& extra_info,
    bool* use_default_window) {
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  }
  // By default returns false.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) {
    return false;
  }
  // Afterwards the browser is invalid.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  }
};
