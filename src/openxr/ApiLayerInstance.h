#pragma once

// The layer's state for one OpenXR instance of the game, and the
// process-wide maps that find it again from the bare handles of the
// intercepted calls. The maps take no lock: a game creates and destroys its
// instances and sessions outside the frames that it submits.

#include <openxr/openxr.h>

#include <optional>
#include <unordered_map>

#include "CorvaneXrSession.h"
#include "OpenXRNext.h"

class ApiLayerInstance {
 public:
  ApiLayerInstance(
    XrInstance instance,
    const XrInstanceCreateInfo* createInfo,
    PFN_xrGetInstanceProcAddr nextGetInstanceProcAddr);
  ApiLayerInstance(ApiLayerInstance&&) = default;
  ApiLayerInstance& operator=(ApiLayerInstance&&) = delete;

  XrResult CreateSession(const XrSessionCreateInfo* createInfo, XrSession* session);
  XrResult DestroySession(XrSession session);
  XrResult DestroyInstance();
  CorvaneXrSession* FindSession(XrSession session);

 private:
  XrApplicationInfo mApplicationInfo {};
  XrInstance mInstance {XR_NULL_HANDLE};
  OpenXRNext mNext;
  // Declared last so that the sessions go while mNext is still valid.
  std::unordered_map<XrSession, CorvaneXrSession> mSessions;
};

struct SessionLookup {
  CorvaneXrSession* mSession {nullptr};
  ApiLayerInstance* mInstance {nullptr};
};

// Node-based, so an ApiLayerInstance keeps its address while in the map:
// its sessions point to its mNext.
extern std::unordered_map<XrInstance, ApiLayerInstance> gInstances;
// Which instance holds a session object; a cache for LookupSession.
extern std::unordered_map<XrSession, XrInstance> gSessionInstances;
extern PFN_xrGetInstanceProcAddr gNextGetInstanceProcAddr;
extern PFN_xrEnumerateInstanceExtensionProperties
  gNextEnumerateInstanceExtensionProperties;

ApiLayerInstance* LookupInstance(XrInstance instance);
// For a process that is ending: the runtime may have been shut down
// already, so the instances and sessions the game left behind are kept
// from calling it from their destructors, and left to the system.
void AbandonInstances();
std::optional<SessionLookup> LookupSession(XrSession session);
