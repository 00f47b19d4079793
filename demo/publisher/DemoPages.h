#pragma once

// The pages that the demo publisher shows in place of the host's, in the
// slots that the host gives its example configuration: the four helper
// slots first (hidden and head-locked, as the host keeps them while no
// helper is shown), then a head-locked page and a world-locked page that
// fades as the gaze leaves it. Each page is one plain colour inside a white
// frame, with a white marker that moves along its bottom at every frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <Pose.h>
#include <SharedMemory.h>

struct DemoPage {
  size_t mSlot;
  // B, G, R, A from the lowest byte.
  uint32_t mColor;
  // Relative to the head when head-locked, else to the recenter reference.
  Pose mPose;
  float mWidth;
  float mHeight;
  float mAlpha;
  bool mHeadLocked;
  std::optional<GazeFade> mFade;
};

class DemoPages {
 public:
  static constexpr uint32_t TextureWidth = 512;
  static constexpr uint32_t TextureHeight = 256;
  static constexpr size_t SlotCount = IPC::SharedMemory::HelperOverlayCount + 2;

  static const std::array<DemoPage, 2>& Pages();

  // Sets up the block's slots and flags as the host would for these pages.
  static void SetUp(IPC::SharedMemory& block, bool openXREnabled);

  // The texel of frame v of a slot.
  static uint32_t Texel(size_t slot, uint64_t frame, uint32_t x, uint32_t y);

  // Whether a point of a page (u, v from 0 to 1, v down) shows nothing but
  // the page's colour in every frame, with room for filtering.
  static bool IsPlain(float u, float v);
};
