/*
 * Builds the loader-interface structs that a layer's negotiation and instance creation expect,
 * filling their type, version and size headers from the negotiation header's constants.
 * CreateInstanceThroughLayer wraps a single next link in layer create info and calls the
 * createApiLayerInstance that an earlier negotiation returned, so that negotiation must have
 * succeeded first.
 */
#include "LoaderNegotiation.h"

#include <cstring>

XrNegotiateLoaderInfo DefaultLoaderInfo() {
  // Offers only interface version 1, and API versions from 1.0.0 up to the given 1.x ceiling.
  return {
    .structType = XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
    .structVersion = XR_LOADER_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrNegotiateLoaderInfo),
    .minInterfaceVersion = 1,
    .maxInterfaceVersion = 1,
    .minApiVersion = XR_MAKE_VERSION(1, 0, 0),
    .maxApiVersion = XR_MAKE_VERSION(1, 0x3ff, 0xfff),
  };
}

XrNegotiateApiLayerRequest EmptyApiLayerRequest() {
  // Only the header is set; the function pointers stay null, and a null getInstanceProcAddr is how
  // Request tells that negotiation has not happened.
  return {
    .structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
    .structVersion = XR_API_LAYER_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrNegotiateApiLayerRequest),
  };
}

XrResult CreateInstanceThroughLayer(
  const XrNegotiateApiLayerRequest& request,
  const std::string& layerName,
  const NextLink& next,
  const XrInstanceCreateInfo& info,
  XrInstance* instance) {
  // nextInfo and layerInfo are locals that last only for the duration of the call below.
  XrApiLayerNextInfo nextInfo {
    .structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO,
    .structVersion = XR_API_LAYER_NEXT_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrApiLayerNextInfo),
    .nextGetInstanceProcAddr = next.mGetInstanceProcAddr,
    .nextCreateApiLayerInstance = next.mCreateApiLayerInstance,
    .next = nullptr,
  };
  // layerName was zero-initialised, and copying at most size - 1 bytes keeps its terminator.
  std::strncpy(nextInfo.layerName, layerName.c_str(), XR_MAX_API_LAYER_NAME_SIZE - 1);
  const XrApiLayerCreateInfo layerInfo {
    .structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO,
    .structVersion = XR_API_LAYER_CREATE_INFO_STRUCT_VERSION,
    .structSize = sizeof(XrApiLayerCreateInfo),
    .nextInfo = &nextInfo,
  };
  return request.createApiLayerInstance(&info, &layerInfo, instance);
}
