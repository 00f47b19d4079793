#pragma once

// The tests' one set of matchers for vectors, quaternions and poses, and
// the pose types as gtest prints them (found beside the types).

#include <gmock/gmock.h>

#include <cmath>
#include <ostream>

#include "Pose.h"

inline void PrintTo(const Vector3& v, std::ostream* out) {
  *out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline void PrintTo(const Quaternion& q, std::ostream* out) {
  *out << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

inline void PrintTo(const Pose& pose, std::ostream* out) {
  PrintTo(pose.orientation, out);
  *out << " at ";
  PrintTo(pose.position, out);
}

namespace PoseMatching {

inline bool Near(float a, float b, float tolerance) {
  return std::abs(a - b) <= tolerance;
}

inline bool Near(const Vector3& a, const Vector3& b, float tolerance) {
  return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance);
}

inline bool Near(const Quaternion& a, const Quaternion& b, float tolerance) {
  return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance)
    && Near(a.w, b.w, tolerance);
}

// q and -q are the same rotation.
inline bool SameRotation(const Quaternion& a, const Quaternion& b, float tolerance) {
  const auto dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  return Near(std::abs(dot), 1, tolerance);
}

MATCHER_P2(VectorNearMatcher, expected, tolerance, "") {
  return Near(arg, expected, tolerance);
}

MATCHER_P2(QuaternionNearMatcher, expected, tolerance, "") {
  return Near(arg, expected, tolerance);
}

MATCHER_P2(PoseNearMatcher, expected, tolerance, "") {
  return Near(arg.orientation, expected.orientation, tolerance)
    && Near(arg.position, expected.position, tolerance);
}

MATCHER_P2(PlacementNearMatcher, expected, tolerance, "") {
  return SameRotation(arg.orientation, expected.orientation, tolerance)
    && Near(arg.position, expected.position, tolerance);
}

}// namespace PoseMatching

// Each component within the tolerance.
inline auto VectorNear(const Vector3& expected, float tolerance = 1e-5f) {
  return PoseMatching::VectorNearMatcher(expected, tolerance);
}
inline auto QuaternionNear(const Quaternion& expected, float tolerance = 1e-5f) {
  return PoseMatching::QuaternionNearMatcher(expected, tolerance);
}
inline auto PoseNear(const Pose& expected, float tolerance = 1e-5f) {
  return PoseMatching::PoseNearMatcher(expected, tolerance);
}
// The same rotation, whichever of its two quaternions, and the position
// within the tolerance.
inline auto PlacementNear(const Pose& expected, float tolerance = 1e-4f) {
  return PoseMatching::PlacementNearMatcher(expected, tolerance);
}
