#pragma once

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"
#include "include/internal/cef_standin_declared.h"

class CefApp;

// In a sub-process (a "--type=" switch on the command line) runs it and
// returns its exit code; in the browser process returns -1 at once.
int CefExecuteProcess(
  const CefMainArgs& args,
  CefRefPtr<CefApp> application,
  void* windows_sandbox_info);

// Starts CEF in the browser process. False on failure (logged); then only
// CefGetExitCode may be called.
bool CefInitialize(
  const CefMainArgs& args,
  const CefSettings& settings,
  CefRefPtr<CefApp> application,
  void* windows_sandbox_info);

int CefGetExitCode();

// Closes every browser, ends every process CEF started and drops CEF's
// references to the application's objects. On the thread that called
// CefInitialize.
void CefShutdown();

// Runs the tasks and window messages that are due, without waiting.
void CefDoMessageLoopWork();

// Runs UI-thread tasks and window messages until CefQuitMessageLoop.
void CefRunMessageLoop();

void CefQuitMessageLoop();

void CefSetOSModalLoop(bool osModalLoop);

// Implemented by the application: its handlers for each process.
class CefApp : public virtual CefBaseRefCounted {
 public:
  // `process_type` is empty in the browser process.
  virtual void OnBeforeCommandLineProcessing(
    const CefString& process_type, CefRefPtr<CefCommandLine> command_line) {
  }
  virtual void OnRegisterCustomSchemes(
    CefRawPtr<CefSchemeRegistrar> registrar) {
  }
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() {
    return nullptr;
  }
};
