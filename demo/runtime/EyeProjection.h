#pragma once

// How one eye sees the space its view was located in: the eye's pose and
// field of view give every point of that space its Direct3D clip-space
// position (depth from 0 at the near plane to 1 at the far plane) and its
// place in the eye's image. The demo runtime composes with it (in LOCAL
// space), the demo game draws with it, and the tests find the composed
// quads with it.

#include <openxr/openxr.h>

#include <array>
#include <optional>

#include <Pose.h>

class EyeProjection {
 public:
  static constexpr float NearPlane = 0.05f;
  static constexpr float FarPlane = 100.0f;

  struct Pixel {
    float x;
    float y;
  };

  explicit EyeProjection(const XrView& view);

  // x, y, z, w.
  std::array<float, 4> ToClip(const Vector3& point) const;
  // Pixel coordinates (x right, y down, pixel centres at .5) in an image of
  // the given size; none for a point behind the eye.
  std::optional<Pixel> ToPixel(const Vector3& point, uint32_t width, uint32_t height) const;

  // The direction of the eye's view ray through a point of its image
  // (u, v from 0 to 1, v down).
  Vector3 RayDirection(float u, float v) const;

  const Pose& EyePose() const {
    return mEyePose;
  }

 private:
  Pose mEyePose;
  Pose mToEye;
  float mTanLeft;
  float mTanRight;
  float mTanUp;
  float mTanDown;
};
