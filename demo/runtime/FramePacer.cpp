/*
 * Paces frames on performance-counter ticks with a waitable timer. WaitForNextFrame keeps the next
 * period's start, sleeps until it and converts ticks to OpenXR nanoseconds.
 */
#include "FramePacer.h"

#include <wil/result.h>

namespace {

int64_t Frequency() {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

}// namespace

// With a 10 MHz counter and 90 fps the period is 111111 ticks. A rate of 0 or less keeps the 90 Hz
// period but never waits.
FramePacer::FramePacer(double framesPerSecond)
  : mFrequency(Frequency()),
    mPeriod(static_cast<int64_t>(
      static_cast<double>(mFrequency) / (framesPerSecond > 0 ? framesPerSecond : 90))),
    mPaced(framesPerSecond > 0),
    mTimer(CreateWaitableTimerW(nullptr, TRUE, nullptr)) {
  THROW_LAST_ERROR_IF(!mTimer);
}

int64_t FramePacer::Counter() {
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

XrTime FramePacer::ToXrTime(int64_t counter) {
  static const auto frequency = Frequency();
  // Whole seconds and the remainder are scaled apart so that counter × 10^9 cannot overflow:
  // 25,000,000 ticks at 10 MHz give 2 s plus 0.5 s, which is 2,500,000,000 ns.
  return counter / frequency * 1'000'000'000 + counter % frequency * 1'000'000'000 / frequency;
}

FramePacer::Frame FramePacer::WaitForNextFrame() {
  auto now = Counter();
  // The first call, and every call when unpaced, starts the beat now.
  if (mNextStart == 0 || !mPaced) {
    mNextStart = now;
  }
  if (mNextStart > now) {
    // Relative due times are negative, in 100 ns units.
    const LARGE_INTEGER due {.QuadPart = -(mNextStart - now) * 10'000'000 / mFrequency};
    THROW_IF_WIN32_BOOL_FALSE(SetWaitableTimer(mTimer.get(), &due, 0, nullptr, nullptr, FALSE));
    WaitForSingleObject(mTimer.get(), INFINITE);
    now = Counter();
  }
  // A frame that starts a whole period late starts a new beat.
  if (now - mNextStart >= mPeriod) {
    mNextStart = now;
  }
  const auto start = mNextStart;
  mNextStart += mPeriod;
  return {
    ToXrTime(start + mPeriod),
    ToXrTime(mPeriod),
  };
}
