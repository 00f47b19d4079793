/*
 * Describes two demo pages placed after the helper slots and answers, texel by texel, what each
 * slot shows in a given frame. SetUp writes the pages' poses, sizes, alpha and fade into the
 * shared block and marks the helper slots hidden. Texel draws a white frame, a sliding white
 * marker and the page colour, and IsPlain tells which points stay clear of the frame and the
 * marker in every frame.
 */
#include "DemoPages.h"

namespace {

constexpr uint32_t White = 0xffffffff;
constexpr uint32_t Grey = 0xff808080;
constexpr uint32_t FrameWidth = 8;
// The marker's band along the bottom, inside the frame.
constexpr uint32_t MarkerHeight = 24;
constexpr uint32_t MarkerWidth = 48;
// Plain points keep this many texels away from the frame and the marker.
constexpr float Margin = 8;

// Linear search over the pages; a slot without a page gives null, which Texel draws grey.
const DemoPage* PageInSlot(size_t slot) {
  for (const auto& page: DemoPages::Pages()) {
    if (page.mSlot == slot) {
      return &page;
    }
  }
  return nullptr;
}

}// namespace

const std::array<DemoPage, 2>& DemoPages::Pages() {
  static const std::array<DemoPage, 2> pages {{
    // Low on the left, like a dashboard.
    {
      .mSlot = IPC::SharedMemory::HelperOverlayCount,
      .mColor = 0xff2080f0,
      .mPose = {{0, 0, 0, 1}, {-0.25f, -0.25f, -1.0f}},
      .mWidth = 0.4f,
      .mHeight = 0.2f,
      .mAlpha = 1,
      .mHeadLocked = true,
    },
    // Ahead and to the right, fading out once the gaze is 0.2 m away.
    {
      .mSlot = IPC::SharedMemory::HelperOverlayCount + 1,
      .mColor = 0xffe0a020,
      .mPose = {{0, 0, 0, 1}, {0.35f, 0.1f, -1.5f}},
      .mWidth = 0.8f,
      .mHeight = 0.4f,
      .mAlpha = 0.8f,
      .mHeadLocked = false,
      .mFade = GazeFade {0.2f, 0.6f, 0.1f},
    },
  }};
  return pages;
}

void DemoPages::SetUp(IPC::SharedMemory& block, bool openXREnabled) {
  // Only clears the flag; an enabled run leaves whatever the block already holds.
  if (!openXREnabled) {
    IPC::AtomicClearFlags(block.mFlags, IPC::SharedMemoryFlags::OpenXREnabled);
  }
  // Helper slots come first and are left hidden and head-locked.
  for (size_t i = 0; i < IPC::SharedMemory::HelperOverlayCount; ++i) {
    block.mOverlays[i].mFlags
      = static_cast<uint32_t>(IPC::OverlayFlags::HeadLocked | IPC::OverlayFlags::Hidden);
  }
  for (const auto& page: Pages()) {
    auto& slot = block.mOverlays[page.mSlot];
    slot.mPose = page.mPose;
    slot.mWidth = page.mWidth;
    slot.mHeight = page.mHeight;
    slot.mAlpha = page.mAlpha;
    auto flags = IPC::OverlayFlags::None;
    if (page.mHeadLocked) {
      flags = flags | IPC::OverlayFlags::HeadLocked;
    }
    // Fade distances are written only for fading pages; other slots keep the block's values.
    if (page.mFade) {
      flags = flags | IPC::OverlayFlags::FadeOut;
      slot.mFadeStartDistance = page.mFade->mStartDistance;
      slot.mFadeEndDistance = page.mFade->mEndDistance;
      slot.mFadeMinimumAlpha = page.mFade->mMinimumAlpha;
    }
    slot.mFlags = static_cast<uint32_t>(flags);
  }
}

uint32_t DemoPages::Texel(size_t slot, uint64_t frame, uint32_t x, uint32_t y) {
  const auto page = PageInSlot(slot);
  if (!page) {
    return Grey;
  }
  // The outer 8 texels on each side form the frame: with 512 by 256, x 0 to 7 and 504 to 511, y 0
  // to 7 and 248 to 255.
  if (x < FrameWidth || y < FrameWidth || x >= TextureWidth - FrameWidth
      || y >= TextureHeight - FrameWidth) {
    return White;
  }
  const auto markerTop = TextureHeight - FrameWidth - MarkerHeight;
  // The marker has 512 - 16 - 48 = 448 positions and moves 4 texels per frame, so it wraps back to
  // the left at frame 112; its top is at 256 - 8 - 24 = 224.
  const auto travel = TextureWidth - 2 * FrameWidth - MarkerWidth;
  const auto markerLeft = FrameWidth + static_cast<uint32_t>(frame * 4 % travel);
  if (y >= markerTop && x >= markerLeft && x < markerLeft + MarkerWidth) {
    return White;
  }
  return page->mColor;
}

bool DemoPages::IsPlain(float u, float v) {
  // The same bands widened by Margin: x from 16 to 496 and y from 16 to 216 (256 - 8 - 24 - 8).
  const auto x = u * TextureWidth;
  const auto y = v * TextureHeight;
  return x >= FrameWidth + Margin && x <= TextureWidth - FrameWidth - Margin
    && y >= FrameWidth + Margin && y <= TextureHeight - FrameWidth - MarkerHeight - Margin;
}
