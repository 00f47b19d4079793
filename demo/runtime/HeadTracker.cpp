/*
 * Places a seated head at the origin of LOCAL, turned by a fixed yaw. With sway on, it adds sine
 * swings of yaw and pitch counted from the start time. Views offsets each eye by half the
 * interpupillary distance along the head's x axis.
 */
#include "HeadTracker.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace {

constexpr float Radians(float degrees) {
  return degrees * std::numbers::pi_v<float> / 180;
}

float Seconds(XrTime time) {
  return static_cast<float>(static_cast<double>(time) * 1e-9);
}

}// namespace

HeadTracker::HeadTracker(const Motion& motion, XrTime start) : mMotion(motion), mStart(start) {
}

Pose HeadTracker::HeadPose(XrTime time) const {
  auto yaw = Radians(mMotion.mYawDegrees);
  auto pitch = 0.0f;
  if (mMotion.mSway) {
    constexpr auto Tau = 2 * std::numbers::pi_v<float>;
    const auto t = Seconds(time - mStart);
    // At t = 2 s the sway adds 35° × sin(π/2), the full 35°; the pitch peaks at 6° when t = 1.25
    // s.
    yaw += Radians(35) * std::sin(Tau * t / 8);
    pitch = Radians(6) * std::sin(Tau * t / 5);
  }
  return {
    QuaternionMultiply(
      QuaternionFromAxisAngle({1, 0, 0}, pitch), QuaternionFromAxisAngle({0, 1, 0}, yaw)),
    {0, 0, 0}};
}

std::array<XrView, 2> HeadTracker::Views(XrTime time) const {
  const auto head = HeadPose(time);
  std::array<XrView, 2> views {};
  for (size_t eye = 0; eye < views.size(); ++eye) {
    // The left eye sits at x = −0.032 m in the head's frame and the right eye at +0.032 m.
    const auto side = eye == 0 ? -0.5f : 0.5f;
    const Pose offset {QuaternionIdentity(), {side * InterpupillaryDistance, 0, 0}};
    views[eye] = {
      .type = XR_TYPE_VIEW,
      .pose = std::bit_cast<XrPosef>(PoseMultiply(head, offset)),
      .fov = {-HalfFieldOfView, HalfFieldOfView, HalfFieldOfView, -HalfFieldOfView},
    };
  }
  return views;
}
