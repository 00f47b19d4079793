#pragma once

// The demo runtime's head: where the viewer's head and eyes are at a
// display time, in the LOCAL space, whose origin is the seated head. The
// head looks along -Z turned by a yaw, and can sway gently so that the
// world-locked overlays move across the view and fade with the gaze.

#include <openxr/openxr.h>

#include <array>

#include <Pose.h>

class HeadTracker {
 public:
  static constexpr float InterpupillaryDistance = 0.064f;
  // Every eye sees 45 degrees to each side, up and down.
  static constexpr float HalfFieldOfView = 0.7853982f;
  // The stage's floor below the seated head.
  static constexpr float SeatedHeadHeight = 1.22f;

  struct Motion {
    // Heading of the head, turned to the left for positive values.
    float mYawDegrees {0};
    // Sway: the yaw swings 35 degrees to each side every 8 seconds, and
    // the head nods a little.
    bool mSway {false};
  };

  HeadTracker(const Motion& motion, XrTime start);

  Pose HeadPose(XrTime time) const;
  // Left eye first.
  std::array<XrView, 2> Views(XrTime time) const;

 private:
  Motion mMotion;
  XrTime mStart;
};
