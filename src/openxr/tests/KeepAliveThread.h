#pragma once

// Stamps a test host's keep-alive from a thread of its own, as the real
// host does, so the stamp stays fresh while the host's main thread is busy.

#include <wil/resource.h>

#include <mutex>
#include <thread>

#include "TestHost.h"

class KeepAliveThread {
 public:
  // Returns once the thread has written its first stamp: a thread that a
  // loaded machine starts late would otherwise leave the block with only
  // the stamp of the host's set-up, which is stale a second later.
  explicit KeepAliveThread(TestHost& host);

  // No stamp is written after Pause returns, until Resume.
  void Pause();
  void Resume();

 private:
  void Run(std::stop_token stop);

  TestHost& mHost;
  std::mutex mMutex;
  bool mStamping {true};
  wil::unique_event mStarted;
  std::jthread mThread;
};
