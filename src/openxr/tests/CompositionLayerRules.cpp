/*
 * Checks one xrEndFrame's layers in a fixed order and returns the first failure: display time and
 * blend mode, the layer limit, the layer array, then each layer by type. Quad and projection
 * checks both begin with the shared header check and end with the sub-image check. The sub-image
 * check learns about spaces and swapchains only through the Objects callbacks.
 */
#include "CompositionLayerRules.h"

#include <cmath>
#include <utility>

bool IsValidPose(const XrPosef& pose) {
  const auto& q = pose.orientation;
  const auto& p = pose.position;
  // With w reduced to 0.9 and the other components zero, the norm is 0.9, which is 0.1 beyond the
  // 0.01 tolerance.
  const auto norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // NaN fails the comparison.
  return std::abs(norm - 1) <= 0.01f && std::isfinite(p.x) && std::isfinite(p.y)
    && std::isfinite(p.z);
}

CompositionLayerRules::CompositionLayerRules(Objects objects) : mObjects(std::move(objects)) {
}

XrResult CompositionLayerRules::CheckLayerHeader(
  XrCompositionLayerFlags flags,
  XrSpace space) const {
  constexpr XrCompositionLayerFlags KnownFlags
    = XR_COMPOSITION_LAYER_CORRECT_CHROMATIC_ABERRATION_BIT
    | XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT
    | XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
  // Any bit outside the three known flags, such as 0x100, refuses the layer.
  if ((flags & ~KnownFlags) != 0) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (!mObjects.mIsSpace(space)) {
    return XR_ERROR_HANDLE_INVALID;
  }
  return XR_SUCCESS;
}

XrResult CompositionLayerRules::CheckSubImage(const XrSwapchainSubImage& subImage) const {
  const auto swapchain = mObjects.mSwapchain(subImage.swapchain);
  if (!swapchain) {
    return XR_ERROR_HANDLE_INVALID;
  }
  // The compositor shows the image released last: there must be one.
  if (!swapchain->LastReleasedImage()) {
    return XR_ERROR_LAYER_INVALID;
  }
  const auto& created = swapchain->CreateInfo();
  // An array size of 1 allows only index 0.
  if (subImage.imageArrayIndex >= created.arraySize) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  const auto& rect = subImage.imageRect;
  // The sums are widened to 64 bits so two large int32 values cannot overflow; an offset.x of 1
  // plus a width of 64 exceeds a swapchain width of 64.
  if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0
      || rect.extent.height <= 0
      || int64_t {rect.offset.x} + rect.extent.width > created.width
      || int64_t {rect.offset.y} + rect.extent.height > created.height) {
    return XR_ERROR_SWAPCHAIN_RECT_INVALID;
  }
  return XR_SUCCESS;
}

XrResult CompositionLayerRules::CheckQuad(const XrCompositionLayerQuad& quad) const {
  if (const auto result = CheckLayerHeader(quad.layerFlags, quad.space); XR_FAILED(result)) {
    return result;
  }
  if (!IsValidPose(quad.pose)) {
    return XR_ERROR_POSE_INVALID;
  }
  // The negated comparisons also catch NaN sizes, which fail every comparison; eye visibility
  // values above RIGHT, such as 3, are refused.
  if (!(quad.size.width > 0) || !(quad.size.height > 0) || !std::isfinite(quad.size.width)
      || !std::isfinite(quad.size.height) || quad.eyeVisibility > XR_EYE_VISIBILITY_RIGHT) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  return CheckSubImage(quad.subImage);
}

XrResult CompositionLayerRules::CheckProjection(
  const XrCompositionLayerProjection& projection) const {
  if (const auto result = CheckLayerHeader(projection.layerFlags, projection.space);
      XR_FAILED(result)) {
    return result;
  }
  // The view count must equal the configuration's exactly, not merely fit within it.
  if (projection.viewCount != mObjects.mViewCount || !projection.views) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  for (uint32_t i = 0; i < projection.viewCount; ++i) {
    const auto& view = projection.views[i];
    if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!IsValidPose(view.pose)) {
      return XR_ERROR_POSE_INVALID;
    }
    if (const auto result = CheckSubImage(view.subImage); XR_FAILED(result)) {
      return result;
    }
  }
  return XR_SUCCESS;
}

XrResult CompositionLayerRules::CheckFrame(const XrFrameEndInfo& info, Scope scope) const {
  const auto wholeFrame = scope == Scope::WholeFrame;
  if (wholeFrame && info.displayTime <= 0) {
    return XR_ERROR_TIME_INVALID;
  }
  if (wholeFrame && info.environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE) {
    return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
  }
  if (info.layerCount > mObjects.mMaxLayerCount) {
    return XR_ERROR_LAYER_LIMIT_EXCEEDED;
  }
  if (info.layerCount > 0 && !info.layers) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  for (uint32_t i = 0; i < info.layerCount; ++i) {
    // A null entry is refused in both scopes; under QuadLayers every non-quad layer is skipped
    // unchecked, while the layer count still includes it.
    const auto layer = info.layers[i];
    if (!layer) {
      return XR_ERROR_LAYER_INVALID;
    }
    auto result = XR_SUCCESS;
    if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
      // The cast is made only after the type field names the structure.
      result = CheckQuad(*reinterpret_cast<const XrCompositionLayerQuad*>(layer));
    } else if (!wholeFrame) {
      continue;
    } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
      result = CheckProjection(*reinterpret_cast<const XrCompositionLayerProjection*>(layer));
    } else {
      result = XR_ERROR_LAYER_INVALID;
    }
    if (XR_FAILED(result)) {
      return result;
    }
  }
  return XR_SUCCESS;
}
