#pragma once

// The rate at which a game submits its frames and the longest interval
// between two of them, from the performance-counter times of submission.

#include <cstdint>

class FrameRateMeter {
 public:
  // Forgets the frames counted so far; the next one starts the count.
  void Reset();
  void FrameSubmitted(int64_t counter);

  uint64_t Frames() const {
    return mFrames;
  }
  // Frames per second between the first frame and the last; 0 for fewer
  // than two frames.
  double FramesPerSecond() const;
  double LongestIntervalMilliseconds() const;

 private:
  uint64_t mFrames {0};
  int64_t mFirst {0};
  int64_t mLast {0};
  int64_t mLongest {0};
};
