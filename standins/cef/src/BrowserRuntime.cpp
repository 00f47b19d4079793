/*
 * Runs the one process-wide CEF runtime from Initialize to Shutdown, held in gRuntime under
 * gRuntimeMutex. Start builds the global command line, the UI message loop and a work queue, and
 * prepares Chromium's profile folder. It then starts the render process suspended inside a
 * kill-on-close job, starts Chromium, opens a DevTools connection, and waits for the render
 * process to connect over its named pipe and answer an "init" message with "hello". DevTools
 * events reach the BrowserImpl routed for their session id, while renderer messages either go to a
 * browser by id or become reply keys that WaitForRenderer consumes. mMutex guards the browser and
 * session maps, the reply multiset and the renderer-gone flag, and mReplied is notified when
 * replies or that flag change. Stop tears everything down in roughly reverse order and also cleans
 * up after a failed Start, so it checks each member before using it.
 */
#include "BrowserRuntime.h"

#include <fmt/xchar.h>

#include <cstdlib>

#include <wil/result.h>

#include "BrowserImpl.h"
#include "CommandLineImpl.h"
#include "Log.h"
#include "Random.h"
#include "TaskRunnerImpl.h"
#include "UnixPaths.h"

namespace cef_standin {

namespace {

// The Debian package's program itself: /usr/bin/chromium-headless-shell is
// a shell script that starts it as a child, which the parent-death signal
// would not reach.
constexpr const char* kDefaultChromium = "/usr/lib/chromium/chromium-headless-shell";
// Environment variable naming the Chromium program; when it is unset or empty, ChromiumExecutable
// falls back to kDefaultChromium.
constexpr const char* kChromiumVariable = "CORVANE_CEF_CHROMIUM";
// Start of a temporary profile folder's name, which PrepareProfile completes with the process id,
// a dash and RandomHex(8).
constexpr const wchar_t* kProfilePrefix = L"cef-standin-profile-";
// Bounds both the pipe Accept (passed to it as 60000 ms) and the wait for the render process's
// "hello".
constexpr auto kStartTimeout = std::chrono::seconds(60);

// Guards gRuntime only; Get hands out a shared_ptr copy, so a caller keeps the runtime alive even
// after Shutdown clears the global.
std::mutex gRuntimeMutex;
std::shared_ptr<BrowserRuntime> gRuntime;

// Returns this executable's full path. GetModuleFileNameW returns the buffer size when the path is
// cut off, so the buffer doubles until the returned length is smaller: MAX_PATH (260), then 520,
// 1040 and so on.
std::filesystem::path ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// An empty log_file puts debug.log in the executable's folder.
std::filesystem::path LogFile(const CefSettings& settings) {
  const CefString file(&settings.log_file);
  return file.empty() ? ProgramPath().parent_path() / L"debug.log" : std::filesystem::path(file.ToWString());
}

std::string ChromiumExecutable() {
  const char* chosen = std::getenv(kChromiumVariable);
  return chosen && *chosen ? chosen : kDefaultChromium;
}

// Under Wine on a loaded machine a new process now and then dies while it
// starts, before it runs any code of its own, which CreateProcessW reports
// as an internal error. CEF on Windows never meets that: the start is tried
// again.
bool CreateRendererProcess(
  const std::wstring& program, const std::wstring& line, STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
  // At most three tries, and only ERROR_INTERNAL_ERROR is retried; any other error ends at once,
  // leaving GetLastError for the caller's log.
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into the command line.
    std::wstring writable = line;
    if (CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
      return true;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) {
      return false;
    }
  }
}

}// namespace

std::shared_ptr<BrowserRuntime> BrowserRuntime::Get() {
  std::lock_guard lock(gRuntimeMutex);
  return gRuntime;
}

// gRuntime is published before Start, so Get already returns the runtime while Start runs. A
// failed Start is undone with Stop and the global cleared, so a later Initialize can try again;
// OnContextInitialized is called only after a full start.
bool BrowserRuntime::Initialize(const CefSettings& settings, CefRefPtr<CefApp> application) {
  if (Get()) {
    log::Error("CefInitialize: CEF is initialized already");
    return false;
  }
  log::Open(LogFile(settings), settings.log_severity);
  std::shared_ptr<BrowserRuntime> runtime(new BrowserRuntime(settings, std::move(application)));
  {
    std::lock_guard lock(gRuntimeMutex);
    gRuntime = runtime;
  }
  if (!runtime->Start()) {
    runtime->Stop();
    std::lock_guard lock(gRuntimeMutex);
    gRuntime.reset();
    return false;
  }
  if (runtime->mBrowserProcessHandler) {
    runtime->mBrowserProcessHandler->OnContextInitialized();
  }
  return true;
}

void BrowserRuntime::Shutdown() {
  const auto runtime = Get();
  if (!runtime) {
    log::Warning("CefShutdown without CefInitialize");
    return;
  }
  // Stop runs while gRuntime still points at the runtime, so code reached from Stop can still find
  // it through Get; the global is cleared only afterwards.
  runtime->Stop();
  std::lock_guard lock(gRuntimeMutex);
  gRuntime.reset();
}

BrowserRuntime::BrowserRuntime(const CefSettings& settings, CefRefPtr<CefApp> application)
  : mSettings(settings), mApp(std::move(application)) {
}

BrowserRuntime::~BrowserRuntime() = default;

bool BrowserRuntime::Start() {
  CefRefPtr<CommandLineImpl> commandLine = new CommandLineImpl();
  // The process's own command line is parsed first; the app's OnBeforeCommandLineProcessing may
  // edit it before a copy becomes the global one that TextureDevice reads.
  commandLine->InitFromString(GetCommandLineW());
  if (mApp) {
    mApp->OnBeforeCommandLineProcessing(CefString(), commandLine.get());
    mBrowserProcessHandler = mApp->GetBrowserProcessHandler();
  }
  CommandLineImpl::SetGlobal(new CommandLineImpl(*commandLine, true));
  mUiLoop = std::make_shared<MessageLoop>(TID_UI);
  SetProcessLoop(mUiLoop);
  // mController exists before any step below can fail, and Stop uses its presence to decide
  // whether to close browsers.
  mController = std::make_unique<WorkQueue>();

  ChromiumProcess::Options options;
  options.mExecutable = ChromiumExecutable();
  if (!PrepareProfile(options.mUserDataDir)) {
    return false;
  }
  options.mTemporaryUserDataDir = !mTemporaryProfile.empty();
  const int port = mSettings.remote_debugging_port;
  // Ports below 1024 or above 65535 are passed as 0: 80 becomes 0, while 9222 stays 9222.
  options.mDebuggingPort = port >= 1024 && port <= 65535 ? port : 0;
  const CefString userAgent(&mSettings.user_agent);
  const CefString product(&mSettings.user_agent_product);
  // user_agent wins over user_agent_product; a product alone is placed into a fixed user-agent
  // string, so "MyApp/1.0" yields "... like Gecko) MyApp/1.0 Safari/537.36".
  if (!userAgent.empty()) {
    options.mExtraSwitches.push_back("--user-agent=" + userAgent.ToString());
  } else if (!product.empty()) {
    options.mExtraSwitches.push_back(
      "--user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) " +
      product.ToString() + " Safari/537.36");
  }

  // The render process starts while Chromium does.
  if (!StartRenderer()) {
    return false;
  }
  std::string error;
  // On failure ChromiumProcess::Start returns null and leaves the reason in error.
  mChromium = ChromiumProcess::Start(options, error);
  if (!mChromium) {
    log::Error("CefInitialize failed: {}", error);
    return false;
  }
  try {
    // The event handler runs on the connection's reader thread, so OnCdpEvent must not block on
    // Call.
    mCdp = std::make_unique<CdpConnection>(
      mChromium->Endpoint(), [this](JsonValue&& event) { OnCdpEvent(std::move(event)); });
  } catch (const CdpError& cdpError) {
    log::Error("CefInitialize failed: no DevTools connection to Chromium: {}", cdpError.what());
    return false;
  }

  // mRendererConnected is set only after the pipe connects, so after an earlier failure Stop
  // terminates the waiting process at once instead of waiting up to 10 seconds for it.
  if (!mChannel->Accept(mRendererProcess.get(), static_cast<DWORD>(std::chrono::milliseconds(kStartTimeout).count()))) {
    log::Error("CefInitialize failed: the render process did not connect");
    return false;
  }
  mRendererConnected = true;
  // The second callback runs when the channel breaks: it marks the renderer gone under mMutex and
  // wakes WaitForRenderer, which then returns false without waiting out its timeout. The error is
  // logged only when Stop is not in progress.
  mChannel->Start(
    [this](JsonValue&& message) { OnRendererMessage(std::move(message)); },
    [this] {
      {
        std::lock_guard lock(mMutex);
        mRendererGone = true;
      }
      mReplied.notify_all();
      if (!mStopping) {
        log::Error("The render process is gone");
      }
    });
  // The render process gets Chromium's DevTools endpoint and must answer with a message whose "t"
  // is "hello" and which has no "browser" field, which OnRendererMessage stores as the key
  // "hello".
  JsonValue init;
  init.Set("t", "init");
  init.Set("devtools", mChromium->Endpoint());
  if (!mChannel->Send(init) || !WaitForRenderer("hello", kStartTimeout)) {
    std::lock_guard lock(mMutex);
    // mRendererGone tells a process that ended apart from one that stayed silent for the whole
    // timeout or whose init could not be sent.
    if (mRendererGone) {
      log::Error("CefInitialize failed: the render process ended before it was ready");
    } else {
      log::Error("CefInitialize failed: the render process did not start");
    }
    return false;
  }
  log::Info("CEF stand-in running on {} ({})", options.mExecutable, mChromium->Endpoint());
  return true;
}

// A non-empty cache_path is a lasting profile used as is; otherwise a folder for this run is made
// under root_cache_path, or under the temp directory when that is empty. Chromium receives the
// folder's Unix path through unixProfile.
bool BrowserRuntime::PrepareProfile(std::string& unixProfile) {
  std::filesystem::path profile(CefString(&mSettings.cache_path).ToWString());
  std::error_code error;
  if (profile.empty()) {
    // Nothing is kept: a profile of this run only, inside root_cache_path.
    std::filesystem::path root(CefString(&mSettings.root_cache_path).ToWString());
    if (root.empty()) {
      root = std::filesystem::temp_directory_path(error);
    }
    // For process id 4242 the folder is root/cef-standin-profile-4242-<RandomHex(8)>; the random
    // part keeps apart runs that share a process id.
    profile = root / (kProfilePrefix + std::to_wstring(GetCurrentProcessId()) + L"-" + CefString(RandomHex(8)).ToWString());
    // Only temporary profiles are recorded; Start then marks the folder as temporary for Chromium,
    // and Stop deletes it.
    mTemporaryProfile = profile;
  }
  std::filesystem::create_directories(profile, error);
  const auto unixPath = ToUnixPath(profile);
  // ToUnixPath yields nothing when the folder has no Unix path, which the log message ties to
  // running outside Wine.
  if (error || !unixPath) {
    log::Error(
      "CefInitialize failed: no profile folder {} for Chromium ({})",
      profile.string(),
      error ? error.message() : "no Unix path: this stand-in runs under Wine only");
    return false;
  }
  unixProfile = *unixPath;
  return true;
}

bool BrowserRuntime::StartRenderer() {
  // The pipe name holds this process id and random hex, so two runtimes on one machine do not
  // share a pipe.
  const std::wstring pipeName =
    fmt::format(L"\\\\.\\pipe\\cef-standin-{}-{}", GetCurrentProcessId(), CefString(RandomHex(8)).ToWString());
  mChannel = ProcessChannel::Create(pipeName);
  if (!mChannel) {
    return false;
  }
  CefRefPtr<CommandLineImpl> commandLine = new CommandLineImpl();
  const CefString subprocess(&mSettings.browser_subprocess_path);
  // With no browser_subprocess_path, this same executable is started again, and the "type" switch
  // marks it as the renderer.
  commandLine->SetProgram(subprocess.empty() ? CefString(ProgramPath().wstring()) : subprocess);
  commandLine->AppendSwitchWithValue("type", "renderer");
  commandLine->AppendSwitchWithValue("cef-standin-channel", pipeName);
  // The child gets this process's log file and severity so both write to the same log.
  commandLine->AppendSwitchWithValue("log-file", log::File().wstring());
  commandLine->AppendSwitchWithValue("log-severity", std::to_wstring(static_cast<int>(log::Severity())));
  if (mBrowserProcessHandler) {
    // The handler may add or change switches; the command line string is built only after it
    // returns.
    mBrowserProcessHandler->OnBeforeChildProcessLaunch(commandLine.get());
  }
  const std::wstring line = commandLine->GetCommandLineString().ToWString();
  const std::wstring program = commandLine->GetProgram().ToWString();

  // The render process ends with this one: its channel breaks, and the job
  // kills it should it hang or this process die. It runs only once it is in
  // the job.
  mRendererJob.reset(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!mRendererJob ||
      !SetInformationJobObject(mRendererJob.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    log::Error("CefInitialize failed: no job object for the render process (error {})", GetLastError());
    return false;
  }
  // cb, the first member, must hold the structure's size; the rest stays zero.
  STARTUPINFOW startup {sizeof(startup)};
  PROCESS_INFORMATION process {};
  // The process is created suspended, so none of its code runs before it is in the job.
  if (!CreateRendererProcess(program, line, startup, process)) {
    log::Error("CefInitialize failed: the render process {} could not be started (error {})", CefString(program).ToString(), GetLastError());
    return false;
  }
  // The process handle is kept for Stop; the main thread's handle is closed when thread leaves
  // scope, after ResumeThread.
  mRendererProcess.reset(process.hProcess);
  wil::unique_handle thread(process.hThread);
  // Stop ends a render process that never connected, as this one.
  if (!AssignProcessToJobObject(mRendererJob.get(), process.hProcess)) {
    log::Error("CefInitialize failed: the render process could not join its job (error {})", GetLastError());
    return false;
  }
  // Only now, inside the job, does the render process start running.
  ResumeThread(thread.get());
  return true;
}

void BrowserRuntime::Stop() {
  // Set first, so the channel's close callback, which fires as the render process ends, does not
  // log that as an error.
  mStopping = true;
  if (mController) {
    // Browsers close while DevTools and the render process are still up; CloseAllBrowsers needs
    // mUiLoop, which Start creates before mController.
    CloseAllBrowsers();
    mController.reset();
  }
  if (mChannel) {
    JsonValue exit;
    exit.Set("t", "exit");
    // Asks the render process to end; if the send fails, the waits below still bound the time.
    mChannel->Send(exit);
  }
  // A render process that never connected waits for nothing but the end.
  if (mRendererProcess && !mRendererConnected) {
    TerminateProcess(mRendererProcess.get(), 1);
  }
  // Up to 10 seconds for the process to end by itself, then a kill and up to 10 seconds more.
  if (mRendererProcess && WaitForSingleObject(mRendererProcess.get(), 10'000) != WAIT_OBJECT_0) {
    log::Warning("The render process did not end; it is killed");
    TerminateProcess(mRendererProcess.get(), 1);
    WaitForSingleObject(mRendererProcess.get(), 10'000);
  }
  if (mChannel) {
    // The channel is closed only after the process has ended.
    mChannel->Close();
  }
  mChannel.reset();
  mRendererProcess.reset();
  mRendererJob.reset();
  // Browser.close is posted without waiting for a reply; Chromium then gets up to 10 seconds to
  // exit.
  if (mCdp && mCdp->IsOpen()) {
    mCdp->Post("Browser.close");
    if (mChromium && !mChromium->WaitForExit(std::chrono::seconds(10))) {
      log::Warning("Chromium did not close; it is killed");
    }
  }
  mCdp.reset();
  // Closing the lifeline kills whatever is left of Chromium; its watchdog
  // removes the profile of this run, unless Chromium never started.
  mChromium.reset();
  // The profile of this run is also removed here; errors go to error and are ignored, so a folder
  // that is already gone causes no failure.
  if (!mTemporaryProfile.empty()) {
    std::error_code error;
    std::filesystem::remove_all(mTemporaryProfile, error);
  }
  // The UI loop is shut down only after Chromium and the render process are gone; the process loop
  // and global command line are cleared after it.
  if (mUiLoop) {
    mUiLoop->Shutdown();
  }
  SetProcessLoop(nullptr);
  CommandLineImpl::SetGlobal(nullptr);
  mTextureDevice.reset();
  {
    std::lock_guard lock(mMutex);
    // The maps' references are dropped under mMutex; browsers still listed after the 120-second
    // wait are released here.
    mBrowsers.clear();
    mSessions.clear();
  }
  mBrowserProcessHandler = nullptr;
  mApp = nullptr;
  // The log closes last so every earlier step can still write to it.
  log::Close();
}

void BrowserRuntime::CloseAllBrowsers() {
  // Browsers are copied under mMutex and closed outside it, since Forget, which removes a closed
  // browser, takes mMutex too.
  std::vector<CefRefPtr<BrowserImpl>> browsers;
  {
    std::lock_guard lock(mMutex);
    // From here on CreateBrowser refuses new browsers, so the map can only shrink.
    mAcceptingBrowsers = false;
    for (const auto& [id, browser] : mBrowsers) {
      browsers.push_back(browser);
    }
  }
  for (const auto& browser : browsers) {
    browser->CloseBrowser(true);
  }
  // Each browser ends with OnBeforeClose, posted to this (the UI) thread.
  const bool closed = mUiLoop->RunUntil(
    [this] {
      std::lock_guard lock(mMutex);
      return mBrowsers.empty();
    },
    std::chrono::seconds(120));
  if (!closed) {
    log::Error("CefShutdown: some browsers did not close");
  }
}

bool BrowserRuntime::CreateBrowser(
  const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url, const CefBrowserSettings& settings) {
  // Both CefWindowInfo and CefSettings must ask for windowless rendering; otherwise nothing is
  // created.
  if (!windowInfo.windowless_rendering_enabled || !mSettings.windowless_rendering_enabled) {
    log::Error(
      "CreateBrowser: this CEF renders windowless browsers only (CefWindowInfo::SetAsWindowless and "
      "CefSettings.windowless_rendering_enabled)");
    return false;
  }
  CefRefPtr<BrowserImpl> browser;
  {
    std::lock_guard lock(mMutex);
    if (!mAcceptingBrowsers) {
      return false;
    }
    // Ids start at 1 and only grow, so a closed browser's id is not given out again during this
    // run.
    const int id = mNextBrowserId++;
    // The browser gets a weak reference to the runtime, so it does not keep the runtime alive.
    browser = new BrowserImpl(
      weak_from_this(), id, std::move(client), windowInfo.shared_texture_enabled != 0, settings, url.ToString());
    mBrowsers.emplace(id, browser);
  }
  // Start runs on the UI thread; the result says only whether it was posted.
  return PostUi([browser] { browser->Start(); });
}

void BrowserRuntime::RouteSession(const std::string& sessionId, CefRefPtr<BrowserImpl> browser) {
  std::lock_guard lock(mMutex);
  // A later call for the same session id replaces the earlier browser.
  mSessions[sessionId] = std::move(browser);
}

void BrowserRuntime::Forget(int browserId, const std::string& sessionId) {
  std::lock_guard lock(mMutex);
  mBrowsers.erase(browserId);
  // An empty session id removes only the browser entry.
  if (!sessionId.empty()) {
    mSessions.erase(sessionId);
  }
}

CefRefPtr<BrowserImpl> BrowserRuntime::FindBrowser(int browserId) {
  std::lock_guard lock(mMutex);
  const auto browser = mBrowsers.find(browserId);
  return browser == mBrowsers.end() ? nullptr : browser->second;
}

// Runs on the DevTools reader thread. Events without a session id are browser-wide: only
// Target.targetCrashed is logged and the rest are dropped, as are events for sessions that no
// browser has routed.
void BrowserRuntime::OnCdpEvent(JsonValue&& event) {
  const std::string& sessionId = event["sessionId"].AsString();
  const std::string& method = event["method"].AsString();
  if (sessionId.empty()) {
    if (method == "Target.targetCrashed") {
      log::Error("A page's renderer crashed: {}", event["params"]["targetId"].AsString());
    }
    return;
  }
  CefRefPtr<BrowserImpl> browser;
  {
    std::lock_guard lock(mMutex);
    const auto route = mSessions.find(sessionId);
    if (route == mSessions.end()) {
      return;
    }
    // The browser is copied out so that its OnCdpEvent runs without holding mMutex.
    browser = route->second;
  }
  // An event without params is not passed on.
  if (JsonValue* params = event.Find("params")) {
    browser->OnCdpEvent(method, *params);
  }
}

void BrowserRuntime::OnRendererMessage(JsonValue&& message) {
  const std::string& type = message["t"].AsString();
  // A "message" goes straight to the browser with that id, if it still exists; nothing waits for
  // it.
  if (type == "message") {
    if (auto browser = FindBrowser(static_cast<int>(message["browser"].AsInt()))) {
      browser->OnRendererMessage(message["frame"].AsString(), message);
    }
    return;
  }
  // Any other type becomes a reply key: the type alone, or the type, ":" and the browser id when a
  // "browser" field is present, so t "x" with browser 3 gives "x:3".
  std::string key = type;
  if (const JsonValue* browser = message.Find("browser")) {
    key += ":" + std::to_string(browser->AsInt());
  }
  {
    std::lock_guard lock(mMutex);
    // A multiset keeps two equal replies apart, so two waiters for the same key each get one.
    mReplies.insert(std::move(key));
  }
  mReplied.notify_all();
}

bool BrowserRuntime::SendToRenderer(const JsonValue& message) {
  return mChannel && mChannel->Send(message);
}

bool BrowserRuntime::WaitForRenderer(const std::string& key, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mMutex);
  // Wakes when the key arrives or the render process is gone; a key that is already there still
  // counts after the process is gone.
  mReplied.wait_for(lock, timeout, [&] { return mReplies.contains(key) || mRendererGone; });
  if (!mReplies.contains(key)) {
    return false;
  }
  // Erasing through find removes one copy; erase(key) would drop every copy of that key.
  mReplies.erase(mReplies.find(key));
  return true;
}

SharedTextureDevice* BrowserRuntime::TextureDevice() {
  // Made on first use from the global command line's use-adapter-luid switch, or from an empty
  // string when there is none. A failure is remembered, so later calls return null at once rather
  // than trying again; there is no lock, and the header limits this to the UI thread.
  if (!mTextureDevice && !mTextureDeviceFailed) {
    try {
      const auto commandLine = CommandLineImpl::Global();
      mTextureDevice = std::make_unique<SharedTextureDevice>(
        commandLine ? commandLine->GetSwitchValue("use-adapter-luid").ToWString() : std::wstring());
    } catch (const wil::ResultException& error) {
      // The error code is formatted as 0x followed by eight hex digits.
      log::Error("No Direct3D device for shared textures ({:#010x}): accelerated paints are skipped",
        static_cast<uint32_t>(error.GetErrorCode()));
      mTextureDeviceFailed = true;
    }
  }
  return mTextureDevice.get();
}

}// namespace cef_standin
