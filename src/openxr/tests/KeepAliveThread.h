#pragma once

// Stamps a test host's keep-alive from a thread of its own, as the real
// host does, so the stamp stays fresh while the host's main thread is busy.

#include <mutex>
#include <thread>

#include "TestHost.h"

class KeepAliveThread {
 public:
  explicit KeepAliveThread(TestHost& host);

  // No stamp is written after Pause returns, until Resume.
  void Pause();
  void Resume();

 private:
  void Run(std::stop_token stop);

  TestHost& mHost;
  std::mutex mMutex;
  bool mStamping {true};
  std::jthread mThread;
};
