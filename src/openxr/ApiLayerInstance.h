#pragma once

// The layer's state for one OpenXR instance of the game, and the
// process-wide maps that find it again from the bare handles of the
// intercepted calls. Games may create, destroy and submit on several
// threads, so one process-wide lock guards the maps; it is held only while
// they are looked at or changed, never while the next layer or a frame's
// work runs.

#include <openxr/openxr.h>

#include <atomic>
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

  // A session whose set-up fails in the layer is kept as one the layer
  // stays out of: the game's calls pass through. Throws only when the
  // session cannot be kept at all; the runtime's session is then destroyed.
  XrResult CreateSession(const XrSessionCreateInfo* createInfo, XrSession* session);
  XrResult DestroySession(XrSession session);
  // Afterwards the sessions left behind pass every call through; they go
  // with the instance's state.
  XrResult DestroyInstance();
  // Only with the maps' lock held.
  CorvaneXrSession* FindSession(XrSession session);

 private:
  CorvaneXrSession SetUpSession(XrSession session, const XrSessionCreateInfo* createInfo);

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

// Written by every instance creation, read by the lookups of any thread.
extern std::atomic<PFN_xrGetInstanceProcAddr> gNextGetInstanceProcAddr;
extern std::atomic<PFN_xrEnumerateInstanceExtensionProperties>
  gNextEnumerateInstanceExtensionProperties;

// An entry already stored under the handle stays.
void AddInstance(XrInstance instance, ApiLayerInstance&& state);
// The state keeps its address until EraseInstance: its sessions point to
// its dispatch table.
ApiLayerInstance* LookupInstance(XrInstance instance);
// Destroys the state, with every session object it still holds.
void EraseInstance(XrInstance instance);
std::optional<SessionLookup> LookupSession(XrSession session);
// For a process that is ending: the runtime may have been shut down
// already, so the instances and sessions the game left behind are kept
// from calling it from their destructors, and left to the system.
void AbandonInstances();
