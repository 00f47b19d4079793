/*
 * Caches a takeover in an atomic flag, so later calls return false without reading the block
 * again.
 */
#include "SharedMemoryOwnership.h"

#include <windows.h>

#include <utility>

#include "dprint.h"

SharedMemoryOwnership::SharedMemoryOwnership(
  IPC::SharedMemory* block,
  std::function<void()> onLost)
  : mBlock(block), mProcessId(GetCurrentProcessId()), mOnLost(std::move(onLost)) {
}

bool SharedMemoryOwnership::Check() {
  if (mLost.load()) {
    return false;
  }
  if (!IPC::IsTakenOver(*mBlock, mProcessId)) {
    return true;
  }
  // The exchange lets only one of several racing threads log and call onLost.
  if (!mLost.exchange(true)) {
    DPrintInfo(
      "Stopping: process {} has taken over the shared memory",
      std::atomic_ref(mBlock->mFeederProcessId).load());
    mOnLost();
  }
  return false;
}
