/*
 * Starts headless Chromium through a bash watchdog and follows it over a loopback TCP lifeline.
 * Start checks that bash, setpriv and the executable exist, listens on a system-chosen loopback
 * port, and launches bash with the watchdog script and Chromium's switches. It then starts a
 * reader thread and blocks in WaitForEndpoint until the endpoint, an exit or the lifeline's end.
 * The reader accepts one connection, requires the random token as its first line, and passes each
 * later line to HandleLine, which updates the shared state under mMutex and wakes mChanged. The
 * destructor shuts the lifeline, which makes the watchdog kill Chromium, and joins the reader.
 */
#include "ChromiumProcess.h"

#include <windows.h>
#include <bcrypt.h>

#include <fmt/format.h>

#include "CommandLineImpl.h"
#include "Log.h"
#include "UnixPaths.h"

namespace cef_standin {

namespace {

// Only checked for existence; the script itself finds setpriv through the PATH it sets.
constexpr const char* kBash = "/bin/bash";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// $1 lifeline port, $2 token, $3 temporary profile to remove or "", then
// Chromium's command line.
constexpr const wchar_t* kWatchdog = LR"(PATH=/usr/bin:/bin
exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
printf '%s\n' "$2" >&3
temporary=$3
shift 3
setpriv --pdeathsig KILL -- "$@" </dev/null >&3 2>&3 3>&- &
chromium=$!
(cat <&3 >/dev/null; kill -KILL $chromium 2>/dev/null) &
wait $chromium
status=$?
case "$temporary" in
*/cef-standin-profile-*) rm -rf -- "$temporary" 2>/dev/null || { sleep 1; rm -rf -- "$temporary"; } ;;
esac
printf 'chromium exited %s\n' "$status" >&3)";

// Prefixes HandleLine recognises: the first comes from Chromium's own output, the second from the
// watchdog's last printf after Chromium ends.
constexpr std::string_view kListening = "DevTools listening on ";
constexpr std::string_view kExited = "chromium exited ";

// Gives 32 lowercase hex characters from 16 system random bytes; the watchdog must send exactly
// this as its first lifeline line.
std::string RandomToken() {
  unsigned char bytes[16] {};
  BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  std::string token;
  for (const unsigned char byte : bytes) {
    token += fmt::format("{:02x}", byte);
  }
  return token;
}

// Keeps Winsock started while the object lives; Start holds one in a function-local static, so
// startup happens on the first call and cleanup at process exit.
struct WinsockUser {
  WinsockUser() {
    WSADATA data {};
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() {
    WSACleanup();
  }
};

}// namespace

std::unique_ptr<ChromiumProcess> ChromiumProcess::Start(const Options& options, std::string& error) {
  static WinsockUser winsock;
  // Every one of the three must exist as a Unix path, otherwise the first missing one is named in
  // the error and nothing is started.
  for (const std::string& program : {std::string(kBash), std::string(kSetpriv), options.mExecutable}) {
    if (!UnixFileExists(program)) {
      error = fmt::format(
        "Chromium cannot be started: {} was not found (install chromium-headless-shell, or name "
        "Chromium's executable in CORVANE_CEF_CHROMIUM)",
        program);
      return nullptr;
    }
  }

  // Port zero lets the system choose a free loopback port, which getsockname reads back into
  // address for the watchdog's argument; a backlog of one serves the single watchdog connection.
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = fmt::format("Chromium cannot be started: no lifeline socket (error {})", WSAGetLastError());
    closesocket(listener);
    return nullptr;
  }
  const std::string token = RandomToken();

  // After bash -c and the script, the next word becomes $0, then the port, token and profile path
  // fill $1 to $3; an empty $3 matches no case pattern, so only a temporary profile is removed.
  // Everything from mExecutable on is Chromium's command line, run as "$@".
  std::vector<std::string> argv {
    kBash, "-c", CefString(std::wstring(kWatchdog)).ToString(), "cef-standin-watchdog",
    std::to_string(ntohs(address.sin_port)), token,
    options.mTemporaryUserDataDir ? options.mUserDataDir : std::string(), options.mExecutable,
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--disable-extensions", "--disable-breakpad",
    "--disable-domain-reliability", "--disable-client-side-phishing-detection", "--mute-audio",
    "--password-store=basic",
    // Every frame of a page in the page's own target, which the render
    // process's session sees whole.
    "--disable-site-isolation-trials", "--disable-features=IsolateOrigins,site-per-process,Translate,MediaRouter,OptimizationHints",
    fmt::format("--remote-debugging-port={}", options.mDebuggingPort),
    "--user-data-dir=" + options.mUserDataDir};
  // Extra switches come after the fixed ones and before the start page.
  argv.insert(argv.end(), options.mExtraSwitches.begin(), options.mExtraSwitches.end());
  argv.push_back("about:blank");

  std::wstring commandLine;
  for (const auto& argument : argv) {
    if (!commandLine.empty()) {
      commandLine += L' ';
    }
    // Each word is quoted so that splitting the line gives the same words back; bash is then
    // started by the Windows path FromUnixPath gives.
    commandLine += QuoteArgument(CefString(argument).ToWString());
  }
  const auto bash = FromUnixPath(kBash);
  STARTUPINFOW startup {sizeof(startup)};
  PROCESS_INFORMATION process {};
  // Wine runs the Unix program detached: no handle comes back.
  if (!bash || !CreateProcessW(bash->c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    error = fmt::format("Chromium cannot be started: starting {} failed (error {})", kBash, GetLastError());
    closesocket(listener);
    return nullptr;
  }
  // Any handles that did come back are closed; Chromium is followed through the lifeline only.
  if (process.hProcess) {
    CloseHandle(process.hProcess);
  }
  if (process.hThread) {
    CloseHandle(process.hThread);
  }

  std::unique_ptr<ChromiumProcess> chromium(new ChromiumProcess());
  chromium->mListener = listener;
  // The raw pointer stays valid for the thread's life because the destructor joins mReader before
  // the object goes; the token is copied into the thread.
  chromium->mReader = std::thread([chromium = chromium.get(), token] { chromium->ReadLifeline(token); });
  // On failure the unique_ptr destroys the object here, which closes the lifeline and so makes the
  // watchdog kill Chromium.
  if (!chromium->WaitForEndpoint(std::chrono::seconds(60), error)) {
    return nullptr;
  }
  return chromium;
}

// Wakes when the endpoint arrives, the reader ends, an exit line is seen, or the timeout passes.
// The error names the earliest stage not reached: no connection, then an exit, else no endpoint in
// time. Example: kept lines "a" and "b" with status 1 give "Chromium ended with status 1 before it
// was ready | a | b".
bool ChromiumProcess::WaitForEndpoint(std::chrono::milliseconds timeout, std::string& error) {
  std::unique_lock lock(mMutex);
  mChanged.wait_for(lock, timeout, [this] { return !mEndpoint.empty() || mClosed || mExitStatus; });
  if (!mEndpoint.empty()) {
    return true;
  }
  std::string output;
  for (const auto& line : mLastLines) {
    output += " | " + line;
  }
  if (!mConnected) {
    error = "Chromium cannot be started: its watchdog never connected";
  } else if (mExitStatus) {
    error = fmt::format("Chromium ended with status {} before it was ready{}", *mExitStatus, output);
  } else {
    error = fmt::format("Chromium gave no DevTools endpoint in time{}", output);
  }
  return false;
}

ChromiumProcess::~ChromiumProcess() {
  {
    std::lock_guard lock(mMutex);
    mClosed = true;
    // shutdown makes the reader's pending recv return so its loop ends; the reader closes the
    // socket itself.
    if (mLifeline != INVALID_SOCKET) {
      shutdown(mLifeline, SD_BOTH);
    }
    // Ends a wait for the watchdog to connect.
    if (mListener != INVALID_SOCKET) {
      closesocket(mListener);
      mListener = INVALID_SOCKET;
    }
  }
  if (mReader.joinable()) {
    mReader.join();
  }
}

int ChromiumProcess::Port() const {
  const auto start = mEndpoint.find(':', 5) + 1;
  return std::stoi(mEndpoint.substr(start, mEndpoint.find('/', start) - start));
}

// Also returns true when the lifeline ended without an exit line.
bool ChromiumProcess::WaitForExit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, timeout, [this] { return mExitStatus.has_value() || mClosed; });
}

void ChromiumProcess::ReadLifeline(std::string token) {
  // The watchdog connects within seconds even on a loaded machine; a
  // missing connection means it could not start.
  SOCKET listener = mListener;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  timeval wait {60, 0};
  SOCKET lifeline = INVALID_SOCKET;
  // Waits up to 60 seconds; on timeout or error the lifeline stays invalid and the reading loop
  // below is skipped.
  if (select(0, &readable, nullptr, nullptr, &wait) == 1) {
    lifeline = accept(listener, nullptr, nullptr);
  }
  {
    std::lock_guard lock(mMutex);
    // Whichever of this thread and the destructor closes the listener first resets it under the
    // lock, so it is closed once.
    if (mListener != INVALID_SOCKET) {
      closesocket(mListener);
      mListener = INVALID_SOCKET;
    }
    mLifeline = lifeline;
    mConnected = lifeline != INVALID_SOCKET;
    // If the destructor ran while accept was pending, its shutdown found no lifeline, so this one
    // is shut here and recv returns at once.
    if (mClosed && mConnected) {
      shutdown(mLifeline, SD_BOTH);
    }
  }
  mChanged.notify_all();

  std::string pending;
  char buffer[4096];
  // Bytes gather in pending and are split on newlines; a trailing carriage return is dropped from
  // each line.
  while (lifeline != INVALID_SOCKET) {
    const int received = recv(lifeline, buffer, sizeof(buffer), 0);
    if (received <= 0) {
      break;
    }
    pending.append(buffer, static_cast<size_t>(received));
    size_t newline = 0;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (!mTokenChecked) {
        // Only the watchdog knows the token: anything else that connects
        // is not heard.
        if (line != token) {
          log::Error("Something other than Chromium's watchdog connected to its lifeline");
          pending.clear();
          break;
        }
        mTokenChecked = true;
        continue;
      }
      HandleLine(line);
    }
    // Before the token matches, more than the token's length plus two bytes without a newline
    // cannot be a valid first line, so reading stops; with the 32-character token that limit is 34
    // bytes.
    if (!mTokenChecked && !pending.empty() && pending.size() > token.size() + 2) {
      break;
    }
  }
  // Setting mClosed wakes WaitForEndpoint and WaitForExit however the connection ended.
  std::lock_guard lock(mMutex);
  if (lifeline != INVALID_SOCKET) {
    closesocket(lifeline);
  }
  mLifeline = INVALID_SOCKET;
  mClosed = true;
  mChanged.notify_all();
}

// Only the first DevTools line sets the endpoint. The exit status is parsed with atoi, so a
// non-number gives 0. Other non-empty lines are kept, the last three only, for start errors.
// Waiters are notified after each line.
void ChromiumProcess::HandleLine(const std::string& line) {
  std::lock_guard lock(mMutex);
  if (line.starts_with(kListening) && mEndpoint.empty()) {
    mEndpoint = line.substr(kListening.size());
    log::Verbose("Chromium's DevTools endpoint: {}", mEndpoint);
  } else if (line.starts_with(kExited)) {
    mExitStatus = std::atoi(line.c_str() + kExited.size());
    log::Info("Chromium ended with status {}", *mExitStatus);
  } else if (!line.empty()) {
    log::Verbose("chromium: {}", line);
    mLastLines.push_back(line);
    if (mLastLines.size() > 3) {
      mLastLines.pop_front();
    }
  }
  mChanged.notify_all();
}

}// namespace cef_standin
