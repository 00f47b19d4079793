/*
 * Records the first and last counter and the widest gap as frames arrive; the queries turn those
 * ticks into seconds only when asked.
 */
#include "FrameRateMeter.h"

#include <windows.h>

#include <algorithm>

namespace {

double Seconds(int64_t ticks) {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

}// namespace

void FrameRateMeter::Reset() {
  *this = {};
}

void FrameRateMeter::FrameSubmitted(int64_t counter) {
  if (mFrames == 0) {
    mFirst = counter;
  } else {
    mLongest = std::max(mLongest, counter - mLast);
  }
  mLast = counter;
  ++mFrames;
}

double FrameRateMeter::FramesPerSecond() const {
  // Counts intervals, not frames: counters 0, 100 and 300 give 2 intervals over 300 ticks.
  return mFrames < 2 ? 0 : static_cast<double>(mFrames - 1) / Seconds(mLast - mFirst);
}

double FrameRateMeter::LongestIntervalMilliseconds() const {
  return Seconds(mLongest) * 1000;
}
