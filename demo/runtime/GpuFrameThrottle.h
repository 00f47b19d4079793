#pragma once

// Keeps a session's drawing at most two frames behind its frame loop, as a
// headset's runtime does in xrWaitFrame. Without it, a game that submits
// frames faster than the GPU draws them queues frame after frame, and the
// first call that has to wait for the GPU (a read-back, a map) waits for
// all of them at once: a pause of many frames.

#include <d3d11.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>

class GpuFrameThrottle {
 public:
  explicit GpuFrameThrottle(ID3D11Device* device);

  // After the last of a frame's work is queued on the context.
  void FrameQueued(ID3D11DeviceContext* context);
  // Returns once the GPU has done every frame but the last two queued.
  void WaitForGpu(ID3D11DeviceContext* context);

 private:
  // The GPU draws one frame while the game queues the next: without the
  // overlap a software renderer, which shares the CPU with the game, draws
  // fewer frames.
  static constexpr uint64_t FramesAhead = 2;

  // One for each frame that may be queued, and one for the frame that
  // WaitForGpu has seen done, whose query the next frame reuses.
  std::array<Microsoft::WRL::ComPtr<ID3D11Query>, FramesAhead + 1> mFramesDone;
  uint64_t mQueued {0};
  uint64_t mDone {0};
};
