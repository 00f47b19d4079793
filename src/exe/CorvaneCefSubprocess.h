#pragma once

// The application object of CEF's sub-processes. In a render process it
// installs the pages' bridge to the host: the object `CorvaneVRNative`,
// whose `resizeTo` becomes the main frame's `window.resizeTo` and reaches
// the browser process as the message "CorvaneVRNative_resizeTo", and whose
// `setMode` turns the browser process's "CorvaneVRNative_editMode" message
// into the DOM event "corvanevr/editmode".
//
// CEF calls it on the render process's main thread only.

#include <include/cef_app.h>
#include <include/cef_render_process_handler.h>
#include <include/cef_v8.h>

#include <map>

class CorvaneCefSubprocess final : public CefApp,
                                   public CefRenderProcessHandler,
                                   public CefV8Handler {
 public:
  CorvaneCefSubprocess() = default;
  CorvaneCefSubprocess(const CorvaneCefSubprocess&) = delete;
  CorvaneCefSubprocess& operator=(const CorvaneCefSubprocess&) = delete;

  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

  // Registers the extension "CorvaneVR/Native".
  void OnWebKitInitialized() override;
  // Holds the main frame's context and replaces its window.resizeTo.
  void OnContextCreated(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) override;

  // The extension's native function.
  bool Execute(
    const CefString& name,
    CefRefPtr<CefV8Value> object,
    const CefV8ValueList& arguments,
    CefRefPtr<CefV8Value>& retval,
    CefString& exception) override;

 private:
  // Each page's main-frame context by its browser's identifier: pages can
  // share a render process, and an edit-mode message is for its own page.
  std::map<int, CefRefPtr<CefV8Context>> mPageContexts;

  IMPLEMENT_REFCOUNTING(CorvaneCefSubprocess);
};
