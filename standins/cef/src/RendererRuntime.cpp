/*
 * Runs a render process. Run reads the logging and channel switches, lets the application adjust
 * the command line and supply its render-process handler, installs a TID_RENDERER loop as the
 * process loop, and serves until that loop quits. Serve connects to the browser process and waits
 * for an "init" message; Connect opens the DevTools endpoint it carries and then answers "hello".
 * Later channel messages create, close and feed RendererBrowser objects, and CDP events reach
 * browsers through the sessions that RouteSession records. The channel and CDP callbacks only post
 * work to the loop or quit it.
 */
#include "RendererRuntime.h"

#include "Log.h"
#include "RendererBrowser.h"
#include "TaskRunnerImpl.h"

namespace cef_standin {

namespace {
// Points at the instance on Run's stack while Serve runs, and is null before and after, which is
// what Get returns outside that window.
RendererRuntime* gRuntime = nullptr;
}// namespace

RendererRuntime* RendererRuntime::Get() {
  return gRuntime;
}

int RendererRuntime::Run(CefRefPtr<CefApp> application, CefRefPtr<CommandLineImpl> commandLine) {
  log::Open(
    commandLine->GetSwitchValue("log-file").ToWString(),
    static_cast<cef_log_severity_t>(std::wcstol(commandLine->GetSwitchValue("log-severity").ToWString().c_str(), nullptr, 10)));
  const std::wstring channelName = commandLine->GetSwitchValue("cef-standin-channel").ToWString();
  if (channelName.empty()) {
    log::Error("A render process needs the browser process that starts it (no channel on its command line)");
    return 1;
  }
  CefRefPtr<CefRenderProcessHandler> handler;
  if (application) {
    application->OnBeforeCommandLineProcessing("renderer", commandLine.get());
    handler = application->GetRenderProcessHandler();
  }
  // The global copy is made after OnBeforeCommandLineProcessing, so it carries the application's
  // changes.
  CommandLineImpl::SetGlobal(new CommandLineImpl(*commandLine, true));
  auto loop = std::make_shared<MessageLoop>(TID_RENDERER);
  SetProcessLoop(loop);
  int exitCode = 0;
  {
    // The runtime lives in its own scope so that its browsers, channel and CDP connection are gone
    // before the loop shuts down and the globals are cleared.
    RendererRuntime runtime(std::move(handler), loop);
    gRuntime = &runtime;
    exitCode = runtime.Serve(channelName);
    gRuntime = nullptr;
  }
  loop->Shutdown();
  SetProcessLoop(nullptr);
  CommandLineImpl::SetGlobal(nullptr);
  log::Close();
  return exitCode;
}

RendererRuntime::RendererRuntime(CefRefPtr<CefRenderProcessHandler> handler, std::shared_ptr<MessageLoop> loop)
  : mHandler(std::move(handler)), mLoop(std::move(loop)) {
}

int RendererRuntime::Serve(const std::wstring& channelName) {
  mChannel = ProcessChannel::Connect(channelName);
  if (!mChannel) {
    return 1;
  }
  // The browser process ending (in any way) ends this one.
  mChannel->Start(
    [this](JsonValue&& message) {
      mLoop->Post([this, message = std::move(message)] { OnChannelMessage(message); });
    },
    [this] { mLoop->Quit(); });
  // A closed channel, the browser process's "exit" and a failed connection
  // to Chromium all quit the loop, and end the wait for "init" too.
  const bool ended = mLoop->RunUntil(
    [this] { return mInitialized || mLoop->QuitRequested(); }, std::chrono::seconds(120));
  // Uninitialized with ended false means the two-minute wait ran out. With ended true the loop was
  // asked to quit. Either way Serve returns 1.
  if (!mInitialized) {
    if (!ended) {
      log::Error("The render process got no DevTools endpoint from the browser process");
    }
    mChannel->Close();
    return 1;
  }
  mLoop->Run();
  // Browsers are destroyed while the channel and CDP connection still exist; the maps, the channel
  // and the connection go afterwards.
  for (auto& [id, browser] : mBrowsers) {
    browser->Destroy(*this);
  }
  mBrowsers.clear();
  mSessions.clear();
  mChannel->Close();
  mCdp.reset();
  return 0;
}

void RendererRuntime::Connect(const std::string& endpoint) {
  try {
    mCdp = std::make_unique<CdpConnection>(
      endpoint,
      [this](JsonValue&& event) { mLoop->Post([this, event = std::move(event)] { OnCdpEvent(event); }); },
      [this] { mLoop->Quit(); });
  } catch (const CdpError& error) {
    // A failed connection leaves mInitialized false, so quitting here makes Serve return 1.
    log::Error("The render process cannot reach Chromium: {}", error.what());
    mLoop->Quit();
    return;
  }
  mInitialized = true;
  if (mHandler) {
    mHandler->OnWebKitInitialized();
  }
  JsonValue hello;
  hello.Set("t", "hello");
  SendToBrowser(hello);
}

void RendererRuntime::OnChannelMessage(const JsonValue& message) {
  // Dispatches on the "t" field; types other than the five handled here are ignored.
  const std::string& type = message["t"].AsString();
  const int browserId = static_cast<int>(message["browser"].AsInt());
  if (type == "init") {
    Connect(message["devtools"].AsString());
  } else if (type == "browser-created") {
    CreateBrowser(browserId, message["target"].AsString());
  } else if (type == "browser-closing") {
    DestroyBrowser(browserId);
  } else if (type == "message") {
    const auto browser = mBrowsers.find(browserId);
    if (browser != mBrowsers.end()) {
      browser->second->OnProcessMessage(message["frame"].AsString(), message);
    }
  } else if (type == "exit") {
    mLoop->Quit();
  }
}

void RendererRuntime::CreateBrowser(int id, const std::string& targetId) {
  // browser-ready is sent whether or not Attach succeeds; a browser that fails to attach is logged
  // and left out of mBrowsers.
  CefRefPtr<RendererBrowser> browser = new RendererBrowser(id, targetId, mHandler);
  try {
    browser->Attach(*this);
    mBrowsers[id] = browser;
    if (mHandler) {
      mHandler->OnBrowserCreated(browser.get(), nullptr);
    }
  } catch (const CdpError& error) {
    log::Error("The render process cannot attach to browser {}: {}", id, error.what());
  }
  JsonValue ready;
  ready.Set("t", "browser-ready");
  ready.Set("browser", id);
  SendToBrowser(ready);
}

void RendererRuntime::DestroyBrowser(int id) {
  // browser-closed is sent even for an unknown id, so the browser process gets an answer either
  // way.
  const auto browser = mBrowsers.find(id);
  if (browser != mBrowsers.end()) {
    browser->second->Destroy(*this);
    mBrowsers.erase(browser);
  }
  JsonValue closed;
  closed.Set("t", "browser-closed");
  closed.Set("browser", id);
  SendToBrowser(closed);
}

void RendererRuntime::OnCdpEvent(const JsonValue& event) {
  const auto session = mSessions.find(event["sessionId"].AsString());
  if (session == mSessions.end()) {
    return;
  }
  // The browser may go while it handles the event.
  CefRefPtr<RendererBrowser> browser = session->second;
  browser->OnCdpEvent(*this, event["method"].AsString(), event["params"]);
}

bool RendererRuntime::SendToBrowser(const JsonValue& message) {
  return mChannel && mChannel->Send(message);
}

void RendererRuntime::RouteSession(const std::string& sessionId, CefRefPtr<RendererBrowser> browser) {
  mSessions[sessionId] = std::move(browser);
}

void RendererRuntime::ForgetSession(const std::string& sessionId) {
  mSessions.erase(sessionId);
}

}// namespace cef_standin
