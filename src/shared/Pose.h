#pragma once

// Single-precision pose arithmetic shared by both deliverables. Axes follow
// OpenXR and OpenVR: +X right, +Y up, -Z forward.

#include <cstddef>
#include <limits>

struct Vector3 {
  float x {};
  float y {};
  float z {};
};

struct Quaternion {
  float x {};
  float y {};
  float z {};
  float w {};
};

// Same layout as XrPosef; it is also stored in the shared block.
struct Pose {
  Quaternion orientation;
  Vector3 position;
};

static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(Quaternion) == 16);
static_assert(sizeof(Pose) == 28);
static_assert(offsetof(Pose, position) == 16);

Pose PoseIdentity();
Quaternion QuaternionIdentity();
Quaternion QuaternionConjugate(const Quaternion& q);
// b ⊗ a: the rotation a is applied first, then b.
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);
Quaternion QuaternionFromAxisAngle(const Vector3& axis, float angle);
void QuaternionNormalize(Quaternion& q);
Vector3 RotateVector(const Quaternion& q, const Vector3& v);
float ReciprocalSqrtOrOne(float x);
Vector3 VectorAdd(const Vector3& a, const Vector3& b);
Vector3 VectorScale(const Vector3& v, float s);
Vector3 VectorSplat(float s);
Vector3 TransformPoint(const Pose& pose, const Vector3& v);
// The pose b, given relative to a, expressed in a's parent space.
Pose PoseMultiply(const Pose& a, const Pose& b);
Pose PoseInverse(const Pose& pose);

// How far, in metres, the point where the viewer's forward ray meets the
// overlay's plane lies outside the overlay's rectangle: 0 inside, +infinity
// when the ray runs parallel to the plane or the plane is behind the viewer.
float GazeDistanceToOverlay(
  const Pose& viewer,
  const Pose& overlay,
  float width,
  float height);

// How a page fades as the viewer's gaze leaves it (distances in metres).
struct GazeFade {
  float mStartDistance {};
  float mEndDistance {};
  float mMinimumAlpha {};
};

// A page's opacity at a gaze distance: `alpha` up to the start distance,
// the minimum from the end distance on, linear in between. A distance that
// is not a number (the gaze ray gave no answer) counts as a miss, like an
// infinite one.
float GazeFadedAlpha(float alpha, float distance, const GazeFade& fade);

// A fading page whose opacity is below this is not shown at all.
inline constexpr float GazeFadedOutAlpha = std::numeric_limits<float>::epsilon();
