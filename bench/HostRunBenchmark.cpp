// The host program at work: the time from its start to the first published
// frame of every slot in use, then its CPU use and working set at steady
// state. Chromium's own processes are not part of these figures. Wine 8
// gives no CPU times of another process (they read 0 there): under Wine,
// read the host's CPU use from the Unix side (top) instead.
//
// Usage: corvane_host_run_benchmark HOST_EXE CONFIG [SECONDS]
// (the pages' web server must already serve the helper and example pages).

#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SharedMemoryMapping.h"
#include "StopEvent.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t CpuTime100ns(HANDLE process) {
  FILETIME created {}, exited {}, kernel {}, user {};
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  const auto value = [](const FILETIME& time) {
    return (uint64_t {time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

}// namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: corvane_host_run_benchmark HOST_EXE CONFIG [SECONDS]\n");
    return 2;
  }
  const int seconds = argc > 3 ? _wtoi(argv[3]) : 10;
  std::wstring commandLine = L"\"" + std::wstring {argv[1]} + L"\" --config \"" + argv[2] + L"\"";
  STARTUPINFOW startup {.cb = sizeof(startup)};
  PROCESS_INFORMATION host {};
  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &host)) {
    std::fprintf(stderr, "Cannot start the host: %lu\n", GetLastError());
    return 1;
  }

  // The block, once the host has set up its pages in it.
  std::optional<SharedMemoryMapping> mapping;
  IPC::SharedMemory* block {};
  while (!block && SecondsSince(start) < 120) {
    if (auto opened = SharedMemoryMapping::OpenExisting()) {
      auto* view = opened->Get();
      if (view->mFeederProcessId == host.dwProcessId && view->mOverlayCount > 0) {
        mapping.emplace(std::move(*opened));
        block = view;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!block) {
    std::fprintf(stderr, "The host published no block\n");
    TerminateProcess(host.hProcess, 1);
    return 1;
  }

  const auto count = block->mOverlayCount;
  std::vector<std::optional<double>> firstFrame(count);
  size_t pending = count;
  while (pending > 0 && SecondsSince(start) < 120) {
    for (uint32_t index = 0; index < count; ++index) {
      if (!firstFrame[index] && std::atomic_ref(block->mOverlays[index].mFrameCount).load() != 0) {
        firstFrame[index] = SecondsSince(start);
        --pending;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("Time from start to the first published frame:\n");
  for (uint32_t index = 0; index < count; ++index) {
    if (firstFrame[index]) {
      std::printf("  slot %u: %.2f s\n", index, *firstFrame[index]);
    } else {
      std::printf("  slot %u: none within 120 s\n", index);
    }
  }

  // Steady state: past the pages' loading.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const auto cpuBefore = CpuTime100ns(host.hProcess);
  const auto framesBefore = std::atomic_ref(block->mOverlays[count - 1].mFrameCount).load();
  const auto measured = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto elapsed = SecondsSince(measured);
  const auto cpu = static_cast<double>(CpuTime100ns(host.hProcess) - cpuBefore) / 1e7;
  const auto frames = std::atomic_ref(block->mOverlays[count - 1].mFrameCount).load() - framesBefore;
  PROCESS_MEMORY_COUNTERS memory {.cb = sizeof(memory)};
  GetProcessMemoryInfo(host.hProcess, &memory, sizeof(memory));
  std::printf(
    "Steady state over %.1f s: CPU %.0f%% of one core, working set %.0f MB (peak %.0f MB), "
    "last slot %.1f frames/s\n",
    elapsed,
    100.0 * cpu / elapsed,
    static_cast<double>(memory.WorkingSetSize) / (1024 * 1024),
    static_cast<double>(memory.PeakWorkingSetSize) / (1024 * 1024),
    static_cast<double>(frames) / elapsed);

  mapping.reset();
  SignalStopEvent();
  WaitForSingleObject(host.hProcess, 60'000);
  CloseHandle(host.hThread);
  CloseHandle(host.hProcess);
  return 0;
}
