#pragma once

// Problems of the host's slots, each reported once until its slot is found
// without it again: a host that keeps publishing a bad value, or whose
// objects keep failing to open, fills neither the log nor every frame with
// the same line, while the layer goes on trying at every frame.

#include <SharedMemory.h>

#include <array>
#include <cstddef>
#include <cstdint>

class SlotWarnings {
 public:
  enum class Problem : uint16_t {
    Pose = 1 << 0,
    Size = 1 << 1,
    Frame = 1 << 2,
    Swapchain = 1 << 3,
    OpenFence = 1 << 4,
    TextureHandle = 1 << 5,
    OpenTexture = 1 << 6,
    ShaderResourceView = 1 << 7,
    AcquireImage = 1 << 8,
    WaitOnFence = 1 << 9,
    WaitImage = 1 << 10,
    ReleaseImage = 1 << 11,
  };

  // True when the problem is new for the slot (not reported since the slot
  // was last found without it); it counts as reported from now on.
  bool IsNew(size_t slot, Problem problem) noexcept;
  bool IsReported(size_t slot, Problem problem) const noexcept;
  // The slot was found without the problem.
  void Resolve(size_t slot, Problem problem) noexcept;

 private:
  std::array<uint16_t, IPC::SharedMemory::MaxOverlayCount> mReported {};
};
