/*
 * Tests the quaternion and pose helpers and the gaze functions built on them. The first tests pin
 * down conventions: the multiply order, the direction of a pose product, and the handling of zero
 * axes, zero quaternions and tiny values. GazeDistanceTest measures how far the gaze ray of an
 * identity head pose lands outside an overlay of given width and height. GazeFadeTest maps such
 * distances to an alpha through a GazeFade ramp.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "Pose.h"
#include "PoseMatchers.h"

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
// Absolute tolerance for float results built from sines and cosines.
constexpr float Tolerance = 1e-5f;
constexpr float Infinity = std::numeric_limits<float>::infinity();

// Quarter turns: the one about +Y takes forward (-Z) to -X, and the one about +X takes it to +Y.
const Quaternion YawLeft90 = QuaternionFromAxisAngle({0, 1, 0}, Pi / 2);
const Quaternion PitchUp90 = QuaternionFromAxisAngle({1, 0, 0}, Pi / 2);

TEST(PoseTest, QuaternionMultiplyAppliesFirstArgumentFirst) {
  const Vector3 forward {0, 0, -1};
  // Yaw left turns forward to -X; a pitch about X leaves -X alone.
  EXPECT_THAT(
    RotateVector(QuaternionMultiply(YawLeft90, PitchUp90), forward), VectorNear({-1, 0, 0}, Tolerance));
  // Pitch up turns forward to +Y; a yaw about Y leaves +Y alone.
  EXPECT_THAT(
    RotateVector(QuaternionMultiply(PitchUp90, YawLeft90), forward), VectorNear({0, 1, 0}, Tolerance));
}

TEST(PoseTest, PoseTimesInverseIsIdentity) {
  auto orientation = QuaternionMultiply(YawLeft90, QuaternionFromAxisAngle({1, 1, 0}, 0.3f));
  // Normalising removes rounding drift from the product, so the inverse is that of a unit
  // rotation.
  QuaternionNormalize(orientation);
  const Pose pose {orientation, {1.5f, -2, 0.25f}};
  const auto product = PoseMultiply(pose, PoseInverse(pose));
  const auto identity = PoseIdentity();
  EXPECT_THAT(product, PoseNear(identity, Tolerance));
}

TEST(PoseTest, PoseMultiplyExpressesChildInParentSpace) {
  const Pose parent {YawLeft90, {1, 0, 0}};
  const Pose child {QuaternionIdentity(), {0, 0, -2}};
  const auto result = PoseMultiply(parent, child);
  // The parent's yaw turns the child's offset (0,0,-2) into (-2,0,0), and adding the parent's
  // (1,0,0) gives (-1,0,0).
  EXPECT_THAT(result, PoseNear({YawLeft90, {-1, 0, 0}}, Tolerance));
  EXPECT_THAT(TransformPoint(parent, {0, 0, -2}), VectorNear({-1, 0, 0}, Tolerance));
}

TEST(PoseTest, AxisAngleWithZeroAxisIsNotNormalised) {
  // A zero axis stays zero: only w = cos(pi/2) is set, so the result is not a unit quaternion.
  const auto q = QuaternionFromAxisAngle({0, 0, 0}, Pi);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
  EXPECT_EQ(q.z, 0);
  EXPECT_FLOAT_EQ(q.w, std::cos(Pi / 2));
}

TEST(PoseTest, AxisAngleNormalisesItsAxis) {
  // The axis (0,2,0) is scaled to unit length, so the Y part is sin(pi/4), not 2 sin(pi/4).
  EXPECT_THAT(
    QuaternionFromAxisAngle({0, 2, 0}, Pi / 2),
    QuaternionNear({0, std::sin(Pi / 4), 0, std::cos(Pi / 4)}, Tolerance));
}

TEST(PoseTest, NormalizeLeavesZeroQuaternionAlone) {
  Quaternion zero {0, 0, 0, 0};
  QuaternionNormalize(zero);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.w, 0);

  // (0,0,3,4) has length 5, which gives (0,0,0.6,0.8).
  Quaternion q {0, 0, 3, 4};
  QuaternionNormalize(q);
  EXPECT_THAT(q, QuaternionNear({0, 0, 0.6f, 0.8f}, Tolerance));
}

TEST(PoseTest, ConjugateFlipsSignBits) {
  const auto c = QuaternionConjugate({0, 1, -2, 3});
  // Conjugating x = 0 yields -0, which signbit detects and an == 0 check would not.
  EXPECT_TRUE(std::signbit(c.x));
  EXPECT_EQ(c.y, -1);
  EXPECT_EQ(c.z, 2);
  EXPECT_EQ(c.w, 3);
}

TEST(PoseTest, ReciprocalSqrtOrOne) {
  EXPECT_FLOAT_EQ(ReciprocalSqrtOrOne(4), 0.5f);
  // Zero and the subnormal 1e-39 give 1 instead of an infinite or huge reciprocal.
  EXPECT_EQ(ReciprocalSqrtOrOne(0), 1);
  EXPECT_EQ(ReciprocalSqrtOrOne(1e-39f), 1);
}

struct GazeCase {
  const char* mName;
  Pose mOverlay;
  float mWidth;
  float mHeight;
  float mExpected;

  friend std::ostream& operator<<(std::ostream& out, const GazeCase& c) {
    return out << c.mName;
  }
};

class GazeDistanceTest : public testing::TestWithParam<GazeCase> {};

TEST_P(GazeDistanceTest, MatchesExpectedDistance) {
  const auto& c = GetParam();
  // The viewer sits at the identity pose looking down -Z. The result is the distance from the
  // overlay's edge to where the ray meets its plane, or 0 when the ray hits the overlay.
  const auto distance = GazeDistanceToOverlay(PoseIdentity(), c.mOverlay, c.mWidth, c.mHeight);
  if (std::isinf(c.mExpected)) {
    EXPECT_EQ(distance, Infinity);
  } else {
    EXPECT_NEAR(distance, c.mExpected, Tolerance);
  }
}

// BesideWidth: the ray hits 1.5 from the centre against a half width of 0.5, leaving 1.0.
// BesideBothToCorner adds a vertical gap of 1.0 - 0.25 = 0.75, so the corner lies sqrt(1 + 0.5625)
// = 1.25 away. A plane behind the viewer or edge-on gives infinity, while an overlay seen from its
// back still counts.
INSTANTIATE_TEST_SUITE_P(
  Cases,
  GazeDistanceTest,
  testing::Values(
    GazeCase {"OnPage", {QuaternionIdentity(), {0, 0, -2}}, 1, 0.5f, 0},
    GazeCase {"BesideWidth", {QuaternionIdentity(), {1.5f, 0, -2}}, 1, 0.5f, 1.0f},
    GazeCase {"BesideBothToCorner", {QuaternionIdentity(), {1.5f, 1.0f, -2}}, 1, 0.5f, 1.25f},
    GazeCase {"AboveHeightOnly", {QuaternionIdentity(), {0, 1.0f, -2}}, 1, 0.5f, 0.75f},
    GazeCase {"WidthAndHeightSwapped", {QuaternionIdentity(), {1.5f, 0, -2}}, 0.5f, 1, 1.25f},
    GazeCase {"BehindViewer", {QuaternionIdentity(), {0, 0, 2}}, 1, 0.5f, Infinity},
    GazeCase {"EdgeOn", {QuaternionFromAxisAngle({0, 1, 0}, Pi / 2), {0, 0, -2}}, 1, 0.5f, Infinity},
    GazeCase {"SeenFromBehind", {QuaternionFromAxisAngle({0, 1, 0}, Pi), {1.5f, 0, -2}}, 1, 0.5f, 1.0f}),
  [](const auto& info) { return std::string {info.param.mName}; });

struct FadeCase {
  const char* mName;
  float mAlpha;
  float mDistance;
  GazeFade mFade;
  float mExpected;

  friend std::ostream& operator<<(std::ostream& out, const FadeCase& c) {
    return out << c.mName;
  }
};

class GazeFadeTest : public testing::TestWithParam<FadeCase> {};

TEST_P(GazeFadeTest, GivesExpectedAlpha) {
  const auto& c = GetParam();
  const auto alpha = GazeFadedAlpha(c.mAlpha, c.mDistance, c.mFade);
  EXPECT_NEAR(alpha, c.mExpected, 1e-6f);
  // Whether the page is shown at all.
  EXPECT_EQ(alpha < GazeFadedOutAlpha, c.mExpected < GazeFadedOutAlpha);
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr GazeFade Fade {0.1f, 0.3f, 0.2f};
constexpr GazeFade FadeToNothing {0.1f, 0.3f, 0};

// The ramp runs from the alpha at the first value to the third value at the second. At 0.2,
// halfway from 0.1 to 0.3, 0.8 moves halfway to 0.2, giving 0.5; with a minimum of 0.8 above an
// alpha of 0.2, halfway gives 0.5 as well. Infinity and NaN give the minimum. When the end comes
// before the start there is no ramp: distances below both keep the alpha, and others get the
// minimum.
INSTANTIATE_TEST_SUITE_P(
  Cases,
  GazeFadeTest,
  testing::Values(
    FadeCase {"GazeOnThePage", 0.8f, 0, Fade, 0.8f},
    FadeCase {"BeforeTheStart", 0.8f, 0.05f, Fade, 0.8f},
    FadeCase {"AtTheStart", 0.8f, 0.1f, Fade, 0.8f},
    FadeCase {"Halfway", 0.8f, 0.2f, Fade, 0.5f},
    FadeCase {"AtTheEnd", 0.8f, 0.3f, Fade, 0.2f},
    FadeCase {"BeyondTheEnd", 0.8f, 4, Fade, 0.2f},
    FadeCase {"RayMissesThePlane", 0.8f, Infinity, Fade, 0.2f},
    // No answer from the gaze ray: as when it misses the page.
    FadeCase {"DistanceNotANumber", 0.8f, NaN, Fade, 0.2f},
    FadeCase {"DistanceNotANumberFadesOut", 0.8f, NaN, FadeToNothing, 0},
    FadeCase {"AtTheEndFadesOut", 0.8f, 0.3f, FadeToNothing, 0},
    FadeCase {"MinimumAboveTheAlpha", 0.2f, 0.2f, {0.1f, 0.3f, 0.8f}, 0.5f},
    FadeCase {"EndBeforeStartHasNoRamp", 0.8f, 0.2f, {0.3f, 0.1f, 0.2f}, 0.2f},
    FadeCase {"EndBeforeStartWithinBoth", 0.8f, 0.05f, {0.3f, 0.1f, 0.2f}, 0.8f}),
  [](const auto& info) { return std::string {info.param.mName}; });

}// namespace
