#include "ApiLayerInstance.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "ExceptionBarrier.h"
#include "dprint.h"

std::atomic<PFN_xrGetInstanceProcAddr> gNextGetInstanceProcAddr {nullptr};
std::atomic<PFN_xrEnumerateInstanceExtensionProperties>
  gNextEnumerateInstanceExtensionProperties {nullptr};

namespace {

// Guards the three maps: gInstances, gSessionInstances and the session map
// of every instance.
std::mutex gMapsMutex;
// Node-based, so an ApiLayerInstance keeps its address while in the map.
std::unordered_map<XrInstance, ApiLayerInstance> gInstances;
// Which instance holds a session object; a cache for LookupSession.
std::unordered_map<XrSession, XrInstance> gSessionInstances;

ApiLayerInstance* FindInstance(XrInstance instance) {
  const auto it = gInstances.find(instance);
  return it == gInstances.end() ? nullptr : &it->second;
}

// Fixed-size OpenXR name fields need not be terminated.
template <size_t N>
std::string_view BoundedString(const char (&chars)[N]) {
  return {chars, strnlen(chars, N)};
}

void LogExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length {};
  DWORD error {};
  while (true) {
    SetLastError(ERROR_SUCCESS);
    length = GetModuleFileNameW(
      nullptr, path.data(), static_cast<DWORD>(path.size()));
    error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      break;
    }
    path.resize(path.size() * 2);
  }
  if (length == 0) {
    DPrintWarning(L"Failed to get executable path: {}", error);
    return;
  }
  path.resize(length);
  DPrintInfo(L"Executable path: `{}`", path);
}

}// namespace

ApiLayerInstance::ApiLayerInstance(
  XrInstance instance,
  const XrInstanceCreateInfo* createInfo,
  PFN_xrGetInstanceProcAddr nextGetInstanceProcAddr)
  : mApplicationInfo(createInfo->applicationInfo),
    mInstance(instance),
    mNext(instance, nextGetInstanceProcAddr) {
  XrInstanceProperties properties {XR_TYPE_INSTANCE_PROPERTIES};
  if (XR_FAILED(mNext.xrGetInstanceProperties(mInstance, &properties))) {
    return;
  }
  const auto version = properties.runtimeVersion;
  DPrintInfo(
    "OpenXR runtime: '{}' v{}.{}.{}",
    BoundedString(properties.runtimeName),
    XR_VERSION_MAJOR(version),
    XR_VERSION_MINOR(version),
    XR_VERSION_PATCH(version));
  DPrintInfo(
    "OpenXR application name: '{}'",
    BoundedString(mApplicationInfo.applicationName));
  DPrintInfo(
    "OpenXR application version: {}", mApplicationInfo.applicationVersion);
  DPrintInfo(
    "OpenXR engine name: '{}'", BoundedString(mApplicationInfo.engineName));
  DPrintInfo("OpenXR engine version: {}", mApplicationInfo.engineVersion);
  LogExecutablePath();
}

XrResult ApiLayerInstance::CreateSession(
  const XrSessionCreateInfo* createInfo,
  XrSession* session) {
  const auto result = mNext.xrCreateSession(mInstance, createInfo, session);
  if (XR_FAILED(result)) {
    return result;
  }
  try {
    auto state = SetUpSession(*session, createInfo);
    std::scoped_lock lock {gMapsMutex};
    mSessions.try_emplace(*session, std::move(state));
  } catch (...) {
    // The game never gets this session, so nothing else would end it.
    mNext.xrDestroySession(*session);
    *session = XR_NULL_HANDLE;
    throw;
  }
  return result;
}

CorvaneXrSession ApiLayerInstance::SetUpSession(
  XrSession session,
  const XrSessionCreateInfo* createInfo) {
  try {
    return {mInstance, session, &mApplicationInfo, createInfo, &mNext};
  } catch (...) {
    // The layer is in every game, supported or not: a set-up it cannot
    // complete must not cost the game its session.
    LogCurrentException("xrCreateSession");
    return {session, &mNext};
  }
}

XrResult ApiLayerInstance::DestroySession(XrSession session) {
  // The session's spaces and swapchains go while the runtime's session
  // still exists, not afterwards. The session itself stays, with the layer
  // out of its way, until the runtime has destroyed it: should it fail, the
  // game's calls on it still reach the runtime. Made before anything goes,
  // so that a failure changes nothing.
  decltype(mSessions) standIn;
  standIn.try_emplace(session, session, &mNext);
  decltype(mSessions)::node_type state;
  {
    std::scoped_lock lock {gMapsMutex};
    state = mSessions.extract(session);
    mSessions.insert(standIn.extract(session));
  }
  state = {};
  const auto result = mNext.xrDestroySession(session);
  if (XR_SUCCEEDED(result)) {
    std::scoped_lock lock {gMapsMutex};
    state = mSessions.extract(session);
    gSessionInstances.erase(session);
  }
  return result;
}

XrResult ApiLayerInstance::DestroyInstance() {
  // The layer's part of the sessions the game left behind goes while their
  // runtime instance still exists, not afterwards. The sessions themselves
  // stay, with the layer out of their way, until the runtime has destroyed
  // the instance: should it fail, the game's calls on them still reach the
  // runtime. Made before anything goes, so that a failure changes nothing.
  decltype(mSessions) standIns;
  {
    std::scoped_lock lock {gMapsMutex};
    standIns.reserve(mSessions.size());
    for (const auto& [handle, session]: mSessions) {
      standIns.try_emplace(handle, handle, &mNext);
    }
    standIns.swap(mSessions);
  }
  standIns.clear();
  return mNext.xrDestroyInstance(mInstance);
}

CorvaneXrSession* ApiLayerInstance::FindSession(XrSession session) {
  const auto it = mSessions.find(session);
  return it == mSessions.end() ? nullptr : &it->second;
}

void AddInstance(XrInstance instance, ApiLayerInstance&& state) {
  std::scoped_lock lock {gMapsMutex};
  gInstances.try_emplace(instance, std::move(state));
}

ApiLayerInstance* LookupInstance(XrInstance instance) {
  std::scoped_lock lock {gMapsMutex};
  return FindInstance(instance);
}

void EraseInstance(XrInstance instance) {
  decltype(gInstances)::node_type state;
  std::scoped_lock lock {gMapsMutex};
  state = gInstances.extract(instance);
  // The lock goes first: the state's destruction may call the next layer.
}

void AbandonInstances() {
  // The process's other threads are gone, perhaps while holding the lock,
  // so it is not taken. Never freed, so never destroyed.
  auto abandoned = new std::unordered_map<XrInstance, ApiLayerInstance>();
  abandoned->swap(gInstances);
  gSessionInstances.clear();
}

std::optional<SessionLookup> LookupSession(XrSession session) {
  std::scoped_lock lock {gMapsMutex};
  if (const auto cached = gSessionInstances.find(session);
      cached != gSessionInstances.end()) {
    if (const auto instance = FindInstance(cached->second)) {
      if (const auto state = instance->FindSession(session)) {
        return SessionLookup {state, instance};
      }
    }
  }
  for (auto& [handle, instance]: gInstances) {
    if (const auto state = instance.FindSession(session)) {
      gSessionInstances.insert_or_assign(session, handle);
      return SessionLookup {state, &instance};
    }
  }
  gSessionInstances.erase(session);
  return std::nullopt;
}
