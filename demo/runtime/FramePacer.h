#pragma once

// Paces a session's frames at a steady rate, as a headset's display does:
// each wait returns at the start of the next display period and predicts
// that frame's display one period later. A caller that falls behind skips
// the periods it missed. Times are OpenXR times: nanoseconds of the
// performance counter.

#include <windows.h>

#include <openxr/openxr.h>

#include <wil/resource.h>

#include <cstdint>

class FramePacer {
 public:
  struct Frame {
    XrTime mPredictedDisplayTime;
    XrDuration mPeriod;
  };

  // A rate of 0 does not wait at all; the period is then nominally 90 Hz.
  explicit FramePacer(double framesPerSecond);

  Frame WaitForNextFrame();

  static int64_t Counter();
  static XrTime ToXrTime(int64_t counter);

 private:
  int64_t mFrequency;
  int64_t mPeriod;
  bool mPaced;
  int64_t mNextStart {0};
  wil::unique_handle mTimer;
};
