#pragma once

// The OpenXR loader's side of its interface with an API layer: the
// negotiation it offers, and the call of the layer's xrCreateApiLayerInstance
// with the chain below the layer.

#include <openxr/openxr.h>
#include <openxr/openxr_loader_negotiation.h>

#include <string>

// What the loader offers: interface version 1, any OpenXR 1.x.
XrNegotiateLoaderInfo DefaultLoaderInfo();
XrNegotiateApiLayerRequest EmptyApiLayerRequest();

// The next link of the chain below a layer.
struct NextLink {
  PFN_xrGetInstanceProcAddr mGetInstanceProcAddr;
  PFN_xrCreateApiLayerInstance mCreateApiLayerInstance;
};

// The game's xrCreateInstance as the loader hands it to the layer named
// `layerName`, which negotiated `request`, with `next` below it.
XrResult CreateInstanceThroughLayer(
  const XrNegotiateApiLayerRequest& request,
  const std::string& layerName,
  const NextLink& next,
  const XrInstanceCreateInfo& info,
  XrInstance* instance);
