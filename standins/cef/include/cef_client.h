/*
 * Declares the handlers an application supplies for one browser. Each getter returns a
 * reference-counted handler or null. A hook receives process messages from the browser's render
 * process on the UI thread.
 */
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_render_handler.h"
#include "include/internal/cef_standin_declared.h"

// Implemented by the application: the handlers of one browser.
class CefClient : public virtual CefBaseRefCounted {
 public:
  // Every getter here returns null unless overridden, so an application overrides only the getters
  // for handlers it actually provides.
  virtual CefRefPtr<CefAudioHandler> GetAudioHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefCommandHandler> GetCommandHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefDialogHandler> GetDialogHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefDragHandler> GetDragHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefFindHandler> GetFindHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefFocusHandler> GetFocusHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefFrameHandler> GetFrameHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefPermissionHandler> GetPermissionHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() {
    return nullptr;
  }
  // The life span handler is where OnAfterCreated delivers browsers made by
  // CefBrowserHost::CreateBrowser, and where OnBeforeClose arrives after CloseBrowser.
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefPrintHandler> GetPrintHandler() {
    return nullptr;
  }
  // A windowless browser takes its view rectangle from this handler and hands its frames to it.
  virtual CefRefPtr<CefRenderHandler> GetRenderHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() {
    return nullptr;
  }
  // A message from the browser's render process, on the UI thread. Return
  // true when handled.
  virtual bool OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) {
    // The default reports every message as unhandled.
    return false;
  }
};
