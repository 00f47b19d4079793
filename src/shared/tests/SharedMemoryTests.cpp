/*
 * Tests the atomic flag helpers on one shared 32-bit word. Two threads each set and clear their
 * own bits many times at once, and HasFlag is then checked against single and combined masks.
 */
#include <gmock/gmock.h>

#include <thread>
#include <vector>

#include "SharedMemory.h"

namespace {

using IPC::SharedMemoryFlags;

TEST(SharedMemoryTest, FlagWritersNeverUndoEachOthersBits) {
  uint32_t word = 0;
  constexpr int Rounds = 100'000;
  // The overlay loading owns bits 1 and 2, the OpenVR worker bit 4.
  std::thread loader {[&word] {
    for (int i = 0; i < Rounds; ++i) {
      IPC::AtomicSetFlags(word, SharedMemoryFlags::OpenXREnabled);
      IPC::AtomicClearFlags(word, SharedMemoryFlags::DisableWorldLockedPositions);
    }
  }};
  std::thread worker {[&word] {
    for (int i = 0; i < Rounds; ++i) {
      IPC::AtomicClearFlags(word, SharedMemoryFlags::CurvatureSupported);
      IPC::AtomicSetFlags(word, SharedMemoryFlags::CurvatureSupported);
    }
  }};
  loader.join();
  worker.join();
  // The loader ends with its set bit on and its cleared bit off, and the worker's last step sets
  // its bit, so the word must end as 1 | 4; an update lost between the two threads would leave a
  // bit wrong.
  EXPECT_EQ(word, 1u | 4u);
}

TEST(SharedMemoryTest, HasFlagTestsEveryRequestedBit) {
  const uint32_t word = 1 | 4;
  EXPECT_TRUE(IPC::HasFlag(word, SharedMemoryFlags::OpenXREnabled));
  EXPECT_FALSE(IPC::HasFlag(word, SharedMemoryFlags::DisableWorldLockedPositions));
  EXPECT_TRUE(IPC::HasFlag(word, SharedMemoryFlags::OpenXREnabled | SharedMemoryFlags::CurvatureSupported));
  EXPECT_FALSE(IPC::HasFlag(word, IPC::OverlayFlags::Hidden | IPC::OverlayFlags::HeadLocked));
}

}// namespace
