#pragma once

#include <map>
#include <memory>
#include <string>

#include "CdpConnection.h"
#include "CommandLineImpl.h"
#include "ExtensionRegistry.h"
#include "MessageLoop.h"
#include "ProcessChannel.h"
#include "include/cef_app.h"

namespace cef_standin {

class RendererBrowser;

// CEF in a render process (CefExecuteProcess with "--type=renderer"): the
// channel to the browser process, a DevTools connection of its own, the
// extensions and the browsers, all on the process's main thread
// (TID_RENDERER).
class RendererRuntime {
 public:
  // Runs the render process until the browser process ends it; returns the
  // exit code.
  static int Run(CefRefPtr<CefApp> application, CefRefPtr<CommandLineImpl> commandLine);
  // The running instance (renderer thread); null elsewhere.
  static RendererRuntime* Get();

  CdpConnection& Cdp() {
    return *mCdp;
  }
  ExtensionRegistry& Extensions() {
    return mExtensions;
  }
  bool SendToBrowser(const JsonValue& message);
  void RouteSession(const std::string& sessionId, CefRefPtr<RendererBrowser> browser);
  void ForgetSession(const std::string& sessionId);

 private:
  RendererRuntime(CefRefPtr<CefRenderProcessHandler> handler, std::shared_ptr<MessageLoop> loop);
  int Serve(const std::wstring& channelName);
  void OnChannelMessage(const JsonValue& message);
  void OnCdpEvent(const JsonValue& event);
  void Connect(const std::string& endpoint);
  void CreateBrowser(int id, const std::string& targetId);
  void DestroyBrowser(int id);

  CefRefPtr<CefRenderProcessHandler> mHandler;
  std::shared_ptr<MessageLoop> mLoop;
  std::unique_ptr<ProcessChannel> mChannel;
  std::unique_ptr<CdpConnection> mCdp;
  ExtensionRegistry mExtensions;
  bool mInitialized {false};
  std::map<int, CefRefPtr<RendererBrowser>> mBrowsers;
  std::map<std::string, CefRefPtr<RendererBrowser>> mSessions;
};

}// namespace cef_standin
