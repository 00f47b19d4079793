/*
 * Vector, quaternion and pose arithmetic on plain floats, plus gaze tests against a flat overlay
 * rectangle. Rotation assumes unit quaternions, because the inverse is taken as the conjugate.
 * GazeDistanceToOverlay intersects the viewer's forward ray with the overlay plane and measures
 * how far the hit lies outside the rectangle. GazeFadedAlpha turns that distance into an opacity.
 */
#include "Pose.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

float FlipSign(float value) {
  // Only the sign bit is flipped, so 0 becomes -0 and the bit pattern is otherwise untouched.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(value) ^ 0x8000'0000u);
}

float Dot(const Vector3& a, const Vector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 Subtract(const Vector3& a, const Vector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Hamilton product p ⊗ q.
Quaternion Hamilton(const Quaternion& p, const Quaternion& q) {
  return {
    p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
    p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
    p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
    p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
  };
}

}// namespace

Pose PoseIdentity() {
  return {QuaternionIdentity(), {0, 0, 0}};
}

Quaternion QuaternionIdentity() {
  return {0, 0, 0, 1};
}

Quaternion QuaternionConjugate(const Quaternion& q) {
  return {FlipSign(q.x), FlipSign(q.y), FlipSign(q.z), q.w};
}

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b) {
  // The arguments are swapped so that a ⊗ b in the usual notation becomes "a first, then b".
  return Hamilton(b, a);
}

Quaternion QuaternionFromAxisAngle(const Vector3& axis, float angle) {
  const float half = angle * 0.5f;
  const float s = std::sin(half);
  // The axis need not be unit length. For example, axis (0, 2, 0) with angle π gives k 0.5 and the
  // result (0, 1, 0, cos π/2). A zero axis leaves k at 1 and the vector part at 0.
  const float k = ReciprocalSqrtOrOne(Dot(axis, axis));
  return {axis.x * s * k, axis.y * s * k, axis.z * s * k, std::cos(half)};
}

void QuaternionNormalize(Quaternion& q) {
  const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // A length too small to normalize leaves q unchanged instead of dividing by about zero.
  if (n2 >= FLT_MIN) {
    const float k = 1.0f / std::sqrt(n2);
    q = {q.x * k, q.y * k, q.z * k, q.w * k};
  }
}

Vector3 RotateVector(const Quaternion& q, const Vector3& v) {
  // Computes q v q*, treating v as a pure quaternion; q* stands for the inverse only when q is a
  // unit quaternion.
  const auto r = Hamilton(Hamilton(q, {v.x, v.y, v.z, 0}), QuaternionConjugate(q));
  return {r.x, r.y, r.z};
}

float ReciprocalSqrtOrOne(float x) {
  return x >= FLT_MIN ? 1.0f / std::sqrt(x) : 1.0f;
}

Vector3 VectorAdd(const Vector3& a, const Vector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector3 VectorScale(const Vector3& v, float s) {
  return {v.x * s, v.y * s, v.z * s};
}

Vector3 VectorSplat(float s) {
  return {s, s, s};
}

Vector3 TransformPoint(const Pose& pose, const Vector3& v) {
  return VectorAdd(RotateVector(pose.orientation, v), pose.position);
}

Pose PoseMultiply(const Pose& a, const Pose& b) {
  // Computes a ⊗ b: b's orientation is applied first, and b's position is rotated by a and offset
  // by a's position.
  return {
    QuaternionMultiply(b.orientation, a.orientation),
    VectorAdd(RotateVector(a.orientation, b.position), a.position),
  };
}

Pose PoseInverse(const Pose& pose) {
  const auto inverse = QuaternionConjugate(pose.orientation);
  const Vector3 negated {
    FlipSign(pose.position.x),
    FlipSign(pose.position.y),
    FlipSign(pose.position.z),
  };
  // The position of the inverse is -(q* p q), so that PoseMultiply(pose, inverse) gives the
  // identity.
  return {inverse, RotateVector(inverse, negated)};
}

float GazeDistanceToOverlay(
  const Pose& viewer,
  const Pose& overlay,
  float width,
  float height) {
  constexpr auto infinity = std::numeric_limits<float>::infinity();

  const auto forward = RotateVector(viewer.orientation, {0, 0, -1});
  const auto normal = RotateVector(overlay.orientation, {0, 0, 1});
  const float d = Dot(forward, normal);
  // A ray almost parallel to the plane would make t huge or undefined.
  if (std::abs(d) <= 1e-20f) {
    return infinity;
  }
  // t is the distance along the unit forward ray to the plane; a negative t means the plane is
  // behind the viewer.
  const float t = Dot(Subtract(overlay.position, viewer.position), normal) / d;
  if (t < 0) {
    return infinity;
  }
  const auto hit = Subtract(
    VectorAdd(viewer.position, VectorScale(forward, t)), overlay.position);

  const auto xAxis = RotateVector(overlay.orientation, {1, 0, 0});
  const auto yAxis = RotateVector(overlay.orientation, {0, 1, 0});
  // The excess is measured beyond each half extent. For a width of 1 and a hit at x 0.8, ex = 0.3.
  const float ex = std::max(std::abs(Dot(hit, xAxis)) - width * 0.5f, 0.0f);
  const float ey = std::max(std::abs(Dot(hit, yAxis)) - height * 0.5f, 0.0f);

  const bool insideX = ex < FLT_EPSILON;
  const bool insideY = ey < FLT_EPSILON;
  if (insideX && insideY) {
    return 0;
  }
  // When only one axis overshoots, its excess is the distance, which skips the square root.
  if (insideX) {
    return ey;
  }
  if (insideY) {
    return ex;
  }
  return std::sqrt(ex * ex + ey * ey);
}

float GazeFadedAlpha(float alpha, float distance, const GazeFade& fade) {
  // Written so that a NaN distance takes the first branch.
  if (!(distance < fade.mEndDistance)) {
    return fade.mMinimumAlpha;
  }
  // Opacity falls linearly between the two distances. With start 0.1, end 0.3, minimum 0.2, alpha
  // 1 and distance 0.2, the result is lerp(1, 0.2, 0.5) = 0.6.
  if (distance > fade.mStartDistance) {
    return std::lerp(
      alpha,
      fade.mMinimumAlpha,
      (distance - fade.mStartDistance) / (fade.mEndDistance - fade.mStartDistance));
  }
  return alpha;
}
