#pragma once

// OpenXR's validity rules for the composition layers of one xrEndFrame, as
// a runtime applies them before it composes anything: the first rule that
// a frame breaks is its result, and a refused frame shows nothing of it.

#include <openxr/openxr.h>

#include <cstdint>
#include <functional>

#include "RuntimeSwapchain.h"

class CompositionLayerRules {
 public:
  // What the runtime knows of the objects that layers refer to.
  struct Objects {
    std::function<bool(XrSpace)> mIsSpace;
    // Null for an unknown handle.
    std::function<const RuntimeSwapchain*(XrSwapchain)> mSwapchain;
    uint32_t mMaxLayerCount {};
    // The views of the session's view configuration, which every
    // projection layer covers.
    uint32_t mViewCount {2};
  };

  enum class Scope {
    // Every layer, the blend mode and the display time.
    WholeFrame,
    // The layer limit and the quad layers; a test game's other layers are
    // placeholders.
    QuadLayers,
  };

  explicit CompositionLayerRules(Objects objects);

  XrResult CheckFrame(const XrFrameEndInfo& info, Scope scope) const;
  XrResult CheckQuad(const XrCompositionLayerQuad& quad) const;
  XrResult CheckProjection(const XrCompositionLayerProjection& projection) const;

 private:
  XrResult CheckLayerHeader(XrCompositionLayerFlags flags, XrSpace space) const;
  XrResult CheckSubImage(const XrSwapchainSubImage& subImage) const;

  Objects mObjects;
};

// A pose OpenXR accepts: a unit orientation (within 1%) and a finite
// position.
bool IsValidPose(const XrPosef& pose);
