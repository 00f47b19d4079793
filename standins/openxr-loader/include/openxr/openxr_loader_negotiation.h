/*
 * Declares the structures and function-pointer types of the OpenXR loader's API-layer negotiation.
 * The loader fills XrNegotiateLoaderInfo with the interface and API version ranges it supports and
 * passes it to the layer's PFN_xrNegotiateLoaderApiLayerInterface. The layer answers in
 * XrNegotiateApiLayerRequest with its chosen versions and its own entry points. At instance
 * creation the loader passes XrApiLayerCreateInfo, whose nextInfo chain gives each layer the entry
 * points of the layer below. The static_asserts pin the x64 layout.
 */
#pragma once

// The structures through which the OpenXR loader negotiates with an API layer
// and hands it the next layer of the chain. Their layout is the loader's ABI.

#include <openxr/openxr.h>

#include <cstddef>
#include <cstdint>

// The loader sets structType in each struct and the layer checks it; the 0x7FFFFFFF member keeps
// the enum 32 bits wide.
enum XrLoaderInterfaceStructs {
  XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
  XR_LOADER_INTERFACE_STRUCT_LOADER_INFO = 1,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST = 2,
  XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST = 3,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO = 4,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO = 5,
  XR_LOADER_INTERFACE_STRUCTS_MAX_ENUM = 0x7FFFFFFF,
};

#define XR_CURRENT_LOADER_API_LAYER_VERSION 1
#define XR_LOADER_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_CREATE_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_NEXT_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_MAX_SETTINGS_PATH_SIZE 512

struct XrApiLayerCreateInfo;

// A layer's implementation forwards creation through nextCreateApiLayerInstance of its
// XrApiLayerNextInfo.
typedef XrResult(XRAPI_PTR* PFN_xrCreateApiLayerInstance)(
  const XrInstanceCreateInfo* info,
  const XrApiLayerCreateInfo* apiLayerInfo,
  XrInstance* instance);

struct XrNegotiateLoaderInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t minInterfaceVersion;
  uint32_t maxInterfaceVersion;
  XrVersion minApiVersion;
  XrVersion maxApiVersion;
};

struct XrNegotiateApiLayerRequest {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t layerInterfaceVersion;
  XrVersion layerApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
  PFN_xrCreateApiLayerInstance createApiLayerInstance;
};

// One link of the chain below a layer.
struct XrApiLayerNextInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  char layerName[XR_MAX_API_LAYER_NAME_SIZE];
  PFN_xrGetInstanceProcAddr nextGetInstanceProcAddr;
  PFN_xrCreateApiLayerInstance nextCreateApiLayerInstance;
  // Links to the next link of the chain below the layer.
  XrApiLayerNextInfo* next;
};

struct XrApiLayerCreateInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  void* loaderInstance;
  char settings_file_location[XR_API_LAYER_MAX_SETTINGS_PATH_SIZE];
  XrApiLayerNextInfo* nextInfo;
};

typedef XrResult(XRAPI_PTR* PFN_xrNegotiateLoaderApiLayerInterface)(
  const XrNegotiateLoaderInfo* loaderInfo,
  const char* apiLayerName,
  XrNegotiateApiLayerRequest* apiLayerRequest);

// The layer is built for x64 only.
static_assert(sizeof(XrNegotiateLoaderInfo) == 40);
// 16-byte header plus a 4-byte version and 4 bytes of padding puts layerApiVersion at 24; 8 more
// bytes and two 8-byte pointers make 48.
static_assert(sizeof(XrNegotiateApiLayerRequest) == 48);
// 16-byte header plus two uint32_t puts minApiVersion at 24; two 8-byte versions end the struct at
// 40.
static_assert(offsetof(XrNegotiateLoaderInfo, minApiVersion) == 24);
static_assert(offsetof(XrNegotiateApiLayerRequest, layerApiVersion) == 24);
// 272 minus the 16-byte header means the name buffer takes 256 bytes.
static_assert(offsetof(XrApiLayerNextInfo, nextGetInstanceProcAddr) == 272);
// 16-byte header plus an 8-byte pointer is 24, and the 512-byte settings path brings nextInfo to
// 536.
static_assert(offsetof(XrApiLayerCreateInfo, nextInfo) == 536);
