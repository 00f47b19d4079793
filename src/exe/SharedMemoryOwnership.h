#pragma once

// Whether the shared block is still this host's. A host whose threads stall
// for a second (a debugger, paging, a loaded machine) may find on waking
// that a newly started host has taken the block over; from then on every
// byte of it belongs to that host. So each writer asks before it writes,
// and the first thread that finds the block gone says so and ends the host.

#include <atomic>
#include <cstdint>
#include <functional>

#include "SharedMemory.h"

class SharedMemoryOwnership {
 public:
  // `onLost` runs once, on the thread that first finds the block taken over.
  SharedMemoryOwnership(IPC::SharedMemory* block, std::function<void()> onLost);
  SharedMemoryOwnership(const SharedMemoryOwnership&) = delete;
  SharedMemoryOwnership& operator=(const SharedMemoryOwnership&) = delete;

  // Any thread. True while no other host has taken the block over; once it
  // has, false for good.
  bool Check();

 private:
  IPC::SharedMemory* mBlock {};
  uint32_t mProcessId {};
  std::function<void()> mOnLost;
  std::atomic<bool> mLost {false};
};
