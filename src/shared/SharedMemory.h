#pragma once

// The block through which the host and the layer meet. It is read in place
// by both 64-bit processes, so every offset and size below is binding.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Pose.h"

namespace IPC {

enum class SharedMemoryFlags : uint32_t {
  None = 0,
  OpenXREnabled = 1,
  DisableWorldLockedPositions = 2,
  // Written by the OpenVR worker without the block's mutex.
  CurvatureSupported = 4,
};

enum class OverlayFlags : uint32_t {
  None = 0,
  HeadLocked = 1,
  Hidden = 2,
  FadeOut = 4,
};

template <class T>
concept FlagSet
  = std::is_same_v<T, SharedMemoryFlags> || std::is_same_v<T, OverlayFlags>;

template <FlagSet T>
constexpr T operator|(T a, T b) {
  return static_cast<T>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
template <FlagSet T>
constexpr T operator&(T a, T b) {
  return static_cast<T>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
template <FlagSet T>
constexpr T operator~(T a) {
  return static_cast<T>(~static_cast<uint32_t>(a));
}
// The flags words are stored as plain 32-bit words so that they can be
// changed atomically in place.
template <FlagSet T>
constexpr bool HasFlag(uint32_t word, T flag) {
  return (word & static_cast<uint32_t>(flag)) == static_cast<uint32_t>(flag);
}

// The block's flags word has two writers in two threads, each changing only
// its own bits, so every change is one atomic read-modify-write.
template <FlagSet T>
void AtomicSetFlags(uint32_t& word, T flags) {
  std::atomic_ref(word).fetch_or(static_cast<uint32_t>(flags));
}
template <FlagSet T>
void AtomicClearFlags(uint32_t& word, T flags) {
  std::atomic_ref(word).fetch_and(~static_cast<uint32_t>(flags));
}
inline uint32_t AtomicLoadFlags(uint32_t& word) {
  return std::atomic_ref(word).load();
}

// One ring texture of an overlay.
struct FrameTexture {
  uint64_t mGeneration;
  int64_t mCopyTime;
  uint64_t mTextureHandle;
  uint32_t mWidth;
  uint32_t mHeight;
  uint8_t mScreenshotRequested;
  uint8_t mPadding[7];
};

struct Overlay {
  static constexpr size_t FrameCount = 3;

  float mFadeStartDistance;
  float mFadeEndDistance;
  float mFadeMinimumAlpha;
  Pose mPose;
  uint64_t mId;
  uint64_t mFenceHandle;
  // Newest signalled fence value; the frame is in mFrames[mFrameCount % 3].
  uint64_t mFrameCount;
  uint32_t mFlags;// OverlayFlags
  float mWidth;
  float mHeight;
  float mAlpha;
  float mCurvature;
  uint32_t mScreenshotRequestCount;
  FrameTexture mFrames[FrameCount];
};

struct SharedMemory {
  static constexpr size_t MaxOverlayCount = 128;
  // Slots 0 to 3 hold the helper pages; user pages follow.
  static constexpr size_t HelperOverlayCount = 4;

  uint8_t mReserved[2056];
  uint64_t mMutexHandle;
  int64_t mKeepAliveTime;
  uint64_t mRecenterCount;
  int64_t mLastOpenXRFrameTime;
  int64_t mWelcomeShownSince;
  uint32_t mFeederProcessId;
  uint32_t mOverlayCount;
  uint32_t mFlags;// SharedMemoryFlags
  uint8_t mPadding[4];
  Overlay mOverlays[MaxOverlayCount];
};

// The owner stamps mKeepAliveTime at least this often; a stamp a second
// old means the owner is gone.
inline constexpr uint32_t KeepAliveIntervalMs = 100;

// Another host has taken the block over from the process `processId`: the
// block is the new owner's to write.
inline bool IsTakenOver(SharedMemory& block, uint32_t processId) {
  const auto feeder = std::atomic_ref(block.mFeederProcessId).load();
  return feeder != 0 && feeder != processId;
}

static_assert(std::is_standard_layout_v<SharedMemory>);
static_assert(std::is_trivially_copyable_v<SharedMemory>);

static_assert(offsetof(FrameTexture, mGeneration) == 0);
static_assert(offsetof(FrameTexture, mCopyTime) == 8);
static_assert(offsetof(FrameTexture, mTextureHandle) == 16);
static_assert(offsetof(FrameTexture, mWidth) == 24);
static_assert(offsetof(FrameTexture, mHeight) == 28);
static_assert(offsetof(FrameTexture, mScreenshotRequested) == 32);
static_assert(sizeof(FrameTexture) == 40);

static_assert(offsetof(Overlay, mFadeStartDistance) == 0);
static_assert(offsetof(Overlay, mFadeEndDistance) == 4);
static_assert(offsetof(Overlay, mFadeMinimumAlpha) == 8);
static_assert(offsetof(Overlay, mPose) == 12);
static_assert(offsetof(Overlay, mPose.orientation.w) == 24);
static_assert(offsetof(Overlay, mPose.position.x) == 28);
static_assert(offsetof(Overlay, mPose.position.z) == 36);
static_assert(offsetof(Overlay, mId) == 40);
static_assert(offsetof(Overlay, mFenceHandle) == 48);
static_assert(offsetof(Overlay, mFrameCount) == 56);
static_assert(offsetof(Overlay, mFlags) == 64);
static_assert(offsetof(Overlay, mWidth) == 68);
static_assert(offsetof(Overlay, mHeight) == 72);
static_assert(offsetof(Overlay, mAlpha) == 76);
static_assert(offsetof(Overlay, mCurvature) == 80);
static_assert(offsetof(Overlay, mScreenshotRequestCount) == 84);
static_assert(offsetof(Overlay, mFrames) == 88);
static_assert(sizeof(Overlay) == 208);

static_assert(offsetof(SharedMemory, mMutexHandle) == 2056);
static_assert(offsetof(SharedMemory, mKeepAliveTime) == 2064);
static_assert(offsetof(SharedMemory, mRecenterCount) == 2072);
static_assert(offsetof(SharedMemory, mLastOpenXRFrameTime) == 2080);
static_assert(offsetof(SharedMemory, mWelcomeShownSince) == 2088);
static_assert(offsetof(SharedMemory, mFeederProcessId) == 2096);
static_assert(offsetof(SharedMemory, mOverlayCount) == 2100);
static_assert(offsetof(SharedMemory, mFlags) == 2104);
static_assert(offsetof(SharedMemory, mOverlays) == 2112);
static_assert(sizeof(SharedMemory) == 28'736);

}// namespace IPC
