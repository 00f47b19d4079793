/*
 * Tests the conversion between poses and OpenVR's 3×4 matrices: the identity pose must give an
 * exact identity matrix, any pose's matrix must move points as the pose does, and yaw-only poses
 * must come back unchanged through PoseToHmdMatrix34 and YawPoseFromHmdMatrix34.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "OpenVRClient.h"
#include "PoseMatchers.h"

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

Quaternion YawQuaternion(float angle) {
  return QuaternionFromAxisAngle({0, 1, 0}, angle);
}

// Treats v as a point: the left 3×3 block rotates it and column 3 adds the translation, so
// comparing against TransformPoint checks both parts of the matrix.
Vector3 MatrixTransformPoint(const vr::HmdMatrix34_t& matrix, const Vector3& v) {
  const auto& m = matrix.m;
  return {
    m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
    m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
    m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3],
  };
}

TEST(OpenVRPoseConversion, IdentityPoseIsIdentityMatrix) {
  const auto matrix = PoseToHmdMatrix34(PoseIdentity());
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      // EXPECT_EQ, not EXPECT_NEAR: the identity pose must give exact ones and zeros.
      EXPECT_EQ(matrix.m[row][column], row == column ? 1.0f : 0.0f)
        << row << ", " << column;
    }
  }
}

// The matrix must move points exactly as the pose does.
TEST(OpenVRPoseConversion, MatrixTransformsPointsLikeThePose) {
  auto orientation = QuaternionMultiply(
    QuaternionFromAxisAngle({1, 0, 0}, 0.7f),
    QuaternionMultiply(YawQuaternion(-2.1f), QuaternionFromAxisAngle({0, 0, 1}, 0.4f)));
  // Products of float quaternions drift from unit length, and only a unit quaternion gives a pure
  // rotation matrix.
  QuaternionNormalize(orientation);
  const Pose pose {orientation, {0.25f, 1.5f, -3}};
  const auto matrix = PoseToHmdMatrix34(pose);
  // Each unit axis checks one matrix column on its own; the last point checks them combined.
  for (const Vector3 point: {Vector3 {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3f, -2, 5}}) {
    const auto expected = TransformPoint(pose, point);
    const auto actual = MatrixTransformPoint(matrix, point);
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
  }
}

TEST(OpenVRPoseConversion, YawPosesRoundTrip) {
  // The cases cover zero, a negative yaw and 3.1, just under π, with positions off the origin.
  const struct {
    float mYaw;
    Vector3 mPosition;
  } cases[] {
    {0, {0, 0, 0}},
    {Pi / 6, {1, 1.22f, -2}},
    {Pi / 2, {-0.5f, 1.8f, 0.25f}},
    {-1.75f, {3, 0, 4}},
    {3.1f, {0, -1, 0}},
  };
  for (const auto& c: cases) {
    SCOPED_TRACE(c.mYaw);
    const Pose pose {YawQuaternion(c.mYaw), c.mPosition};
    EXPECT_THAT(YawPoseFromHmdMatrix34(PoseToHmdMatrix34(pose)), PoseNear(pose));
  }
}

TEST(OpenVRPoseConversion, YawIsReadFromTheFirstRow) {
  // A yaw θ gives a first row of (cos θ, 0, sin θ); (0, 0, 1) is θ = π/2, and column 3 gives
  // position (7, 8, 9).
  vr::HmdMatrix34_t matrix {{{0, 0, 1, 7}, {0, 1, 0, 8}, {-1, 0, 0, 9}}};
  EXPECT_THAT(YawPoseFromHmdMatrix34(matrix), PoseNear({YawQuaternion(Pi / 2), {7, 8, 9}}));
}

}// namespace
