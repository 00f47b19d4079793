// OpenXR's rules for a frame's layers as the project's runtimes apply them:
// each broken rule refuses the whole frame with its own result.

#include <gmock/gmock.h>

#include <limits>
#include <vector>

#include "CompositionLayerRules.h"
#include "D3D11TestSupport.h"

namespace {

// Arbitrary handle values that only the Objects callbacks below recognise, by comparison.
const auto Space = reinterpret_cast<XrSpace>(uintptr_t {1});
const auto Shown = reinterpret_cast<XrSwapchain>(uintptr_t {2});
const auto NeverReleased = reinterpret_cast<XrSwapchain>(uintptr_t {3});
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A 64×32 single-layer image, which the sub-images of ValidQuad and the views cover exactly, so
// one more pixel in either direction breaks the rect.
XrSwapchainCreateInfo SwapchainInfo() {
  return {
    .type = XR_TYPE_SWAPCHAIN_CREATE_INFO,
    .usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT,
    .format = DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
    .sampleCount = 1,
    .width = 64,
    .height = 32,
    .faceCount = 1,
    .arraySize = 1,
    .mipCount = 1,
  };
}

// Passes every rule, so each QuadCase can break exactly one.
XrCompositionLayerQuad ValidQuad() {
  return {
    .type = XR_TYPE_COMPOSITION_LAYER_QUAD,
    .layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT,
    .space = Space,
    .eyeVisibility = XR_EYE_VISIBILITY_BOTH,
    .subImage = {Shown, {{0, 0}, {64, 32}}, 0},
    .pose = {{0, 0, 0, 1}, {0, 0, -1}},
    .size = {1, 0.5f},
  };
}

class CompositionLayerRulesTest : public testing::Test {
 protected:
  // mDevice and the two swapchains are declared before mRules, so they are built first and the
  // lambda's captured this finds them ready.
  CompositionLayerRulesTest()
    : mDevice(CreateHardwareDevice()),
      mShown(mDevice.Get(), SwapchainInfo()),
      mNeverReleased(mDevice.Get(), SwapchainInfo()),
      mRules({
        .mIsSpace = [](XrSpace space) { return space == Space; },
        .mSwapchain = [this](XrSwapchain swapchain) -> const RuntimeSwapchain* {
          return swapchain == Shown ? &mShown : swapchain == NeverReleased ? &mNeverReleased : nullptr;
        },
        .mMaxLayerCount = 16,
      }) {
    // One acquire, wait and release gives mShown a last released image; mNeverReleased keeps none,
    // for the NothingReleased case.
    uint32_t index {};
    const XrSwapchainImageWaitInfo wait {XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    EXPECT_EQ(mShown.Acquire(&index), XR_SUCCESS);
    EXPECT_EQ(mShown.Wait(wait), XR_SUCCESS);
    EXPECT_EQ(mShown.Release(), XR_SUCCESS);
    for (auto& view: mViews) {
      view = {
        .type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW,
        .pose = {{0, 0, 0, 1}, {0, 0, 0}},
        .fov = {-0.7f, 0.7f, 0.7f, -0.7f},
        .subImage = {Shown, {{0, 0}, {64, 32}}, 0},
      };
    }
  }

  // A frame of the game's projection layer and the given layers after it.
  XrResult CheckFrame(
    std::vector<const XrCompositionLayerBaseHeader*> layers,
    CompositionLayerRules::Scope scope = CompositionLayerRules::Scope::WholeFrame) {
    // The projection goes first, so n given layers make a frame of n + 1: 15 quads reach the limit
    // of 16 exactly.
    layers.insert(layers.begin(), reinterpret_cast<const XrCompositionLayerBaseHeader*>(&mProjection));
    const XrFrameEndInfo info {
      .type = XR_TYPE_FRAME_END_INFO,
      .displayTime = mDisplayTime,
      .environmentBlendMode = mBlendMode,
      .layerCount = static_cast<uint32_t>(layers.size()),
      .layers = layers.data(),
    };
    return mRules.CheckFrame(info, scope);
  }

  // A frame of the projection followed by this one quad.
  XrResult CheckQuad(const XrCompositionLayerQuad& quad) {
    return CheckFrame({reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quad)});
  }

  Microsoft::WRL::ComPtr<ID3D11Device> mDevice;
  RuntimeSwapchain mShown;
  RuntimeSwapchain mNeverReleased;
  CompositionLayerRules mRules;
  // Zeroed here and filled in the constructor; mProjection points at them.
  XrCompositionLayerProjectionView mViews[2] {};
  XrCompositionLayerProjection mProjection {
    .type = XR_TYPE_COMPOSITION_LAYER_PROJECTION,
    .space = Space,
    .viewCount = 2,
    .views = mViews,
  };
  // Positive, so the display-time rule passes until a test sets 0.
  XrTime mDisplayTime {1000};
  XrEnvironmentBlendMode mBlendMode {XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
};

// One broken rule: how to break ValidQuad, and the result the frame must get.
struct QuadCase {
  const char* mName;
  void (*mBreak)(XrCompositionLayerQuad&);
  XrResult mResult;
};

// Each case changes one field of ValidQuad: w at 0.9 gives a norm of 0.9, an offset of 1 plus a
// width of 64 passes the right edge at 64, a height of 33 exceeds 32, and a visibility of 3 lies
// above RIGHT.
const QuadCase QuadCases[] {
  {"Valid", [](auto&) {}, XR_SUCCESS},
  {"UnknownFlag", [](auto& q) { q.layerFlags |= 0x100; }, XR_ERROR_VALIDATION_FAILURE},
  {"UnknownSpace", [](auto& q) { q.space = XR_NULL_HANDLE; }, XR_ERROR_HANDLE_INVALID},
  {"OrientationNotUnit", [](auto& q) { q.pose.orientation.w = 0.9f; }, XR_ERROR_POSE_INVALID},
  {"OrientationNaN", [](auto& q) { q.pose.orientation.x = NaN; }, XR_ERROR_POSE_INVALID},
  {"PositionInfinite",
   [](auto& q) { q.pose.position.z = -std::numeric_limits<float>::infinity(); },
   XR_ERROR_POSE_INVALID},
  {"ZeroWidth", [](auto& q) { q.size.width = 0; }, XR_ERROR_VALIDATION_FAILURE},
  {"HeightNaN", [](auto& q) { q.size.height = NaN; }, XR_ERROR_VALIDATION_FAILURE},
  {"EyeVisibility", [](auto& q) { q.eyeVisibility = static_cast<XrEyeVisibility>(3); },
   XR_ERROR_VALIDATION_FAILURE},
  {"UnknownSwapchain", [](auto& q) { q.subImage.swapchain = XR_NULL_HANDLE; },
   XR_ERROR_HANDLE_INVALID},
  {"NothingReleased", [](auto& q) { q.subImage.swapchain = NeverReleased; },
   XR_ERROR_LAYER_INVALID},
  {"ArrayIndex", [](auto& q) { q.subImage.imageArrayIndex = 1; }, XR_ERROR_VALIDATION_FAILURE},
  {"RectBeyondTheRight", [](auto& q) { q.subImage.imageRect.offset.x = 1; },
   XR_ERROR_SWAPCHAIN_RECT_INVALID},
  {"RectTooTall", [](auto& q) { q.subImage.imageRect.extent.height = 33; },
   XR_ERROR_SWAPCHAIN_RECT_INVALID},
  {"NegativeOffset", [](auto& q) { q.subImage.imageRect.offset.y = -1; },
   XR_ERROR_SWAPCHAIN_RECT_INVALID},
  {"EmptyRect", [](auto& q) { q.subImage.imageRect.extent.width = 0; },
   XR_ERROR_SWAPCHAIN_RECT_INVALID},
};

TEST_F(CompositionLayerRulesTest, QuadBreakingARuleRefusesTheFrameWithThatRulesResult) {
  for (const auto& testCase: QuadCases) {
    // The trace names the failing case, and the loop goes on through the rest.
    SCOPED_TRACE(testCase.mName);
    auto quad = ValidQuad();
    testCase.mBreak(quad);
    EXPECT_EQ(CheckQuad(quad), testCase.mResult);
  }
}

TEST_F(CompositionLayerRulesTest, FrameRules) {
  const auto quad = ValidQuad();
  const auto layer = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quad);
  EXPECT_EQ(CheckFrame(std::vector(15, layer)), XR_SUCCESS);
  // 16 quads plus the projection make 17 layers, one over the limit.
  EXPECT_EQ(CheckFrame(std::vector(16, layer)), XR_ERROR_LAYER_LIMIT_EXCEEDED);

  // Not a layer type the whole-frame rules accept, so the frame is refused as an invalid layer.
  const XrCompositionLayerCylinderKHR cylinder {XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR};
  EXPECT_EQ(
    CheckFrame({reinterpret_cast<const XrCompositionLayerBaseHeader*>(&cylinder)}),
    XR_ERROR_LAYER_INVALID);

  // A w of 2 gives a norm of 2; each broken field is restored before the next check, so only one
  // rule fails at a time.
  mViews[1].pose.orientation.w = 2;
  EXPECT_EQ(CheckFrame({}), XR_ERROR_POSE_INVALID);
  mViews[1].pose.orientation.w = 1;
  // 65 pixels from offset 0 passes the swapchain's width of 64.
  mViews[0].subImage.imageRect.extent.width = 65;
  EXPECT_EQ(CheckFrame({}), XR_ERROR_SWAPCHAIN_RECT_INVALID);
  mViews[0].subImage.imageRect.extent.width = 64;
  // One view against the configuration's two fails the exact count.
  mProjection.viewCount = 1;
  EXPECT_EQ(CheckFrame({}), XR_ERROR_VALIDATION_FAILURE);
  // A test game's projection layer is a placeholder that only quads follow.
  EXPECT_EQ(CheckFrame({layer}, CompositionLayerRules::Scope::QuadLayers), XR_SUCCESS);
  mProjection.viewCount = 2;

  // Only opaque passes; it is restored before the time check.
  mBlendMode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE;
  EXPECT_EQ(CheckFrame({}), XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED);
  mBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  // The display time must be above 0.
  mDisplayTime = 0;
  EXPECT_EQ(CheckFrame({}), XR_ERROR_TIME_INVALID);
}

}// namespace
