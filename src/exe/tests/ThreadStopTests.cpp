// The host's own threads end whenever their owners end: many owners made and
// destroyed at once from several threads, on a machine kept busy, so a stop
// meets each thread at every point of its wait. A join that never returns
// fails the program instead of hanging it.

#include <gtest/gtest.h>
#include <windows.h>

#include <OpenVRStandIn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneMainProcess.h"
#include "OpenVRClient.h"
#include "SharedMemory.h"

using namespace std::chrono_literals;

namespace {

// Far beyond any owner's end on a loaded machine: each end wakes its
// thread at once.
constexpr auto EndBound = 60s;

// Keeps every processor busy while it lives.
class Load {
 public:
  Load() {
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
      mThreads.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (!mStop.load(std::memory_order_relaxed)) {
          spin = spin + 1;
        }
      });
    }
  }
  ~Load() {
    mStop = true;
    for (auto& thread: mThreads) {
      thread.join();
    }
  }

 private:
  std::atomic<bool> mStop {false};
  std::vector<std::thread> mThreads;
};

// Runs `cycle` `count` times on each of `threads` threads. When one end of
// an owner (timed by `cycle` through the callback) takes longer than the
// bound, the program reports it and ends failed.
void RunCycles(
  size_t threads,
  size_t count,
  const std::function<void(const std::function<void()>& endStarts)>& cycle) {
  const Load load;
  // Per thread: the time its current end started, or 0.
  std::vector<std::atomic<int64_t>> endStarted(threads);
  std::atomic<size_t> finished {0};
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (size_t i = 0; i < count; ++i) {
        cycle([&] {
          endStarted[t] = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        endStarted[t] = 0;
      }
      ++finished;
    });
  }
  while (finished < threads) {
    std::this_thread::sleep_for(50ms);
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (size_t t = 0; t < threads; ++t) {
      const auto started = endStarted[t].load();
      if (started != 0 && now - started > std::chrono::steady_clock::duration(EndBound).count()) {
        std::fprintf(
          stderr, "An owner's end has not returned within %lld s: its thread's join hangs\n",
          static_cast<long long>(std::chrono::seconds(EndBound).count()));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 1);
      }
    }
  }
  for (auto& worker: workers) {
    worker.join();
  }
}

// A different short pause each cycle, so that the stop comes while the
// thread starts, waits or works.
void VaryingPause(size_t cycle) {
  if (cycle % 3 != 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(cycle % 7 * 300));
  }
}

TEST(ThreadStopTest, MainProcessesEndTheirKeepAliveThreads) {
  const auto folder = std::filesystem::temp_directory_path()
    / ("corvane-thread-stop-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  UserConfiguration::TopLevel config;
  config.allowTabForEditMode = false;
  config.openvr.enabled = false;

  // The host has one edit-mode input, so one main process at a time.
  std::atomic<size_t> cycles {0};
  RunCycles(1, 100, [&](const std::function<void()>& endStarts) {
    const auto block = std::make_unique<IPC::SharedMemory>();
    CefRefPtr<CorvaneMainProcess> process
      = new CorvaneMainProcess(nullptr, folder / "config.json", config, block.get());
    VaryingPause(cycles++);
    endStarts();
    process = nullptr;
  });
  EXPECT_EQ(cycles, 100u);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST(ThreadStopTest, OpenVRClientsEndTheirWorkers) {
  OpenVRStandIn::Reset();
  std::atomic<size_t> cycles {0};
  RunCycles(4, 100, [&](const std::function<void()>& endStarts) {
    const auto block = std::make_unique<IPC::SharedMemory>();
    SharedMemoryOwnership ownership {block.get(), [] {}};
    std::optional<OpenVRClient> client {std::in_place, block.get(), ownership};
    VaryingPause(cycles++);
    endStarts();
    client.reset();
  });
  EXPECT_EQ(cycles, 400u);
}

}// namespace
