// CEF's global functions: the process entry points, the UI thread's message
// loop, browser creation and extension registration.

#include <windows.h>

#include "BrowserRuntime.h"
#include "CommandLineImpl.h"
#include "Log.h"
#include "RendererRuntime.h"
#include "TaskRunnerImpl.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_v8.h"

using cef_standin::BrowserRuntime;
using cef_standin::CommandLineImpl;
using cef_standin::RendererRuntime;

// Parses the process's own command line. No type switch means the browser process, so -1 tells the
// caller to go on; a renderer type runs the render process and returns its result; any other type
// returns 1 at once.
int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CommandLineImpl> commandLine = new CommandLineImpl();
  commandLine->InitFromString(GetCommandLineW());
  const std::string type = commandLine->GetSwitchValue("type").ToString();
  if (type.empty()) {
    return -1;
  }
  if (type == "renderer") {
    return RendererRuntime::Run(std::move(application), std::move(commandLine));
  }
  // This stand-in starts render processes only.
  return 1;
}

bool CefInitialize(const CefMainArgs&, const CefSettings& settings, CefRefPtr<CefApp> application, void*) {
  return BrowserRuntime::Initialize(settings, std::move(application));
}

// Always 0.
int CefGetExitCode() {
  return 0;
}

void CefShutdown() {
  BrowserRuntime::Shutdown();
}

// Runs queued tasks only when called on the loop's own thread; elsewhere, or with no loop, it does
// nothing.
void CefDoMessageLoopWork() {
  if (const auto loop = cef_standin::ProcessLoop(); loop && loop->RunsTasksOnCurrentThread()) {
    loop->RunUntilIdle();
  }
}

void CefRunMessageLoop() {
  const auto loop = cef_standin::ProcessLoop();
  if (!loop || !loop->RunsTasksOnCurrentThread()) {
    cef_standin::log::Error("CefRunMessageLoop runs on the thread that called CefInitialize only");
    return;
  }
  loop->Run();
}

void CefQuitMessageLoop() {
  if (const auto loop = cef_standin::ProcessLoop()) {
    loop->Quit();
  }
}

// Has no effect.
void CefSetOSModalLoop(bool) {
}

bool CefBrowserHost::CreateBrowser(
  const CefWindowInfo& windowInfo,
  CefRefPtr<CefClient> client,
  const CefString& url,
  const CefBrowserSettings& settings,
  CefRefPtr<CefDictionaryValue>,
  CefRefPtr<CefRequestContext>) {
  // The extra-info dictionary and request context are not used; creation needs a runtime that
  // exists between CefInitialize and CefShutdown.
  const auto runtime = BrowserRuntime::Get();
  if (!runtime) {
    cef_standin::log::Error("CreateBrowser before CefInitialize or after CefShutdown");
    return false;
  }
  return runtime->CreateBrowser(windowInfo, std::move(client), url, settings);
}

bool CefRegisterExtension(
  const CefString& extension_name, const CefString& javascript_code, CefRefPtr<CefV8Handler> handler) {
  RendererRuntime* runtime = RendererRuntime::Get();
  if (!runtime) {
    cef_standin::log::Error("CefRegisterExtension belongs on a render process's main thread");
    return false;
  }
  // False when an extension of that name is already registered.
  return runtime->Extensions().Register(extension_name.ToString(), javascript_code.ToString(), std::move(handler));
}
