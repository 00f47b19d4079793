#pragma once

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cef_standin {

// Debian's headless Chromium, started from this Windows program under
// Wine, whose life is tied to the program's.
//
// Wine starts a Unix program detached (no handle, no process id) and with
// its standard streams elsewhere, so a small bash watchdog does the
// starting: it connects back to a socket this object listens on (the
// lifeline), starts Chromium as its child with the parent-death signal set
// (util-linux setpriv) and its output on the lifeline, and kills it as
// soon as the lifeline closes. The lifeline closes when this object goes
// or the program dies in any way; the watchdog dying kills Chromium too.
class ChromiumProcess {
 public:
  struct Options {
    std::string mExecutable;// Unix path
    std::string mUserDataDir;// Unix path
    // Removed when Chromium ends, however the program ends.
    bool mTemporaryUserDataDir {false};
    int mDebuggingPort {0};// 0: Chromium picks one
    std::vector<std::string> mExtraSwitches;
  };

  // Starts Chromium and waits for its DevTools endpoint. On failure
  // returns null and sets `error` to a line that says why.
  static std::unique_ptr<ChromiumProcess> Start(const Options& options, std::string& error);

  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;
  // Closes the lifeline: Chromium is killed if it still runs.
  ~ChromiumProcess();

  // The browser endpoint, ws://127.0.0.1:PORT/devtools/browser/ID.
  const std::string& Endpoint() const {
    return mEndpoint;
  }
  int Port() const;
  // Waits for Chromium to end (after Browser.close); true when it did.
  bool WaitForExit(std::chrono::milliseconds timeout);

 private:
  ChromiumProcess() = default;
  void ReadLifeline(std::string token);
  void HandleLine(const std::string& line);
  // Waits until the endpoint is known or Chromium is gone.
  bool WaitForEndpoint(std::chrono::milliseconds timeout, std::string& error);

  std::mutex mMutex;
  std::condition_variable mChanged;
  SOCKET mListener {INVALID_SOCKET};
  SOCKET mLifeline {INVALID_SOCKET};
  bool mConnected {false};
  bool mTokenChecked {false};
  bool mClosed {false};
  std::optional<int> mExitStatus;
  std::string mEndpoint;
  // Chromium's last lines of output, for the error of a failed start.
  std::deque<std::string> mLastLines;
  std::thread mReader;
};

}// namespace cef_standin
