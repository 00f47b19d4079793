/*
 * Projects points into one eye's clip space and image, and gives the eye's view rays, from the
 * view's pose and the tangents of its field-of-view angles.
 */
#include "EyeProjection.h"

#include <bit>
#include <cmath>

EyeProjection::EyeProjection(const XrView& view)
  : mEyePose(std::bit_cast<Pose>(view.pose)),
    mToEye(PoseInverse(mEyePose)),
    mTanLeft(std::tan(view.fov.angleLeft)),
    mTanRight(std::tan(view.fov.angleRight)),
    mTanUp(std::tan(view.fov.angleUp)),
    mTanDown(std::tan(view.fov.angleDown)) {
}

std::array<float, 4> EyeProjection::ToClip(const Vector3& point) const {
  const auto p = TransformPoint(mToEye, point);
  const auto width = mTanRight - mTanLeft;
  const auto height = mTanUp - mTanDown;
  // With tangents -1 and 1, the point (0.5, 0, -1) gives x 0.5 and w 1; depth is 0 at z =
  // -NearPlane and 1 at z = -FarPlane after the divide.
  return {
    (2 * p.x + (mTanRight + mTanLeft) * p.z) / width,
    (2 * p.y + (mTanUp + mTanDown) * p.z) / height,
    (-FarPlane * p.z - FarPlane * NearPlane) / (FarPlane - NearPlane),
    -p.z,
  };
}

std::optional<EyeProjection::Pixel> EyeProjection::ToPixel(
  const Vector3& point,
  uint32_t width,
  uint32_t height) const {
  const auto clip = ToClip(point);
  // This also rejects a NaN w.
  if (!(clip[3] > 0)) {
    return std::nullopt;
  }
  return Pixel {
    (clip[0] / clip[3] + 1) / 2 * static_cast<float>(width),
    (1 - clip[1] / clip[3]) / 2 * static_cast<float>(height),
  };
}

Vector3 EyeProjection::RayDirection(float u, float v) const {
  // At u = v = 0.5 and symmetric angles this is (0, 0, -1); the result is not normalized.
  const Vector3 inEye {
    mTanLeft + (mTanRight - mTanLeft) * u,
    mTanUp + (mTanDown - mTanUp) * v,
    -1,
  };
  return RotateVector(mEyePose.orientation, inEye);
}
