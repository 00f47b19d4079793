#pragma once

// Problems with the values of the host's slots, each reported once until its
// slot is valid again: a host that keeps publishing a bad value fills
// neither the log nor every frame with the same warning.

#include <SharedMemory.h>

#include <array>
#include <cstddef>
#include <cstdint>

class SlotWarnings {
 public:
  enum class Problem : uint8_t {
    Pose = 1,
    Size = 2,
    Frame = 4,
  };

  // True when the problem is new for the slot (not reported since the slot
  // was last found without it); it counts as reported from now on.
  bool IsNew(size_t slot, Problem problem) noexcept;
  // The slot was found without the problem.
  void Resolve(size_t slot, Problem problem) noexcept;

 private:
  std::array<uint8_t, IPC::SharedMemory::MaxOverlayCount> mReported {};
};
