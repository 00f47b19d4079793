#include "ApiLayerInstance.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "dprint.h"

std::unordered_map<XrInstance, ApiLayerInstance> gInstances;
std::unordered_map<XrSession, XrInstance> gSessionInstances;
PFN_xrGetInstanceProcAddr gNextGetInstanceProcAddr {nullptr};
PFN_xrEnumerateInstanceExtensionProperties
  gNextEnumerateInstanceExtensionProperties {nullptr};

namespace {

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
    CorvaneXrSession state {
      mInstance, *session, &mApplicationInfo, createInfo, &mNext};
    mSessions.try_emplace(*session, std::move(state));
  } catch (...) {
    // The game never gets this session, so nothing else would end it.
    mNext.xrDestroySession(*session);
    *session = XR_NULL_HANDLE;
    throw;
  }
  return result;
}

XrResult ApiLayerInstance::DestroySession(XrSession session) {
  // The session's spaces and swapchains go while the runtime's session
  // still exists.
  mSessions.erase(session);
  return mNext.xrDestroySession(session);
}

XrResult ApiLayerInstance::DestroyInstance() {
  // Sessions the game left behind are destroyed while their runtime
  // instance still exists, not afterwards.
  mSessions.clear();
  return mNext.xrDestroyInstance(mInstance);
}

CorvaneXrSession* ApiLayerInstance::FindSession(XrSession session) {
  const auto it = mSessions.find(session);
  return it == mSessions.end() ? nullptr : &it->second;
}

void AbandonInstances() {
  // Never freed, so never destroyed.
  auto abandoned = new std::unordered_map<XrInstance, ApiLayerInstance>();
  abandoned->swap(gInstances);
  gSessionInstances.clear();
}

ApiLayerInstance* LookupInstance(XrInstance instance) {
  const auto it = gInstances.find(instance);
  return it == gInstances.end() ? nullptr : &it->second;
}

std::optional<SessionLookup> LookupSession(XrSession session) {
  if (const auto cached = gSessionInstances.find(session);
      cached != gSessionInstances.end()) {
    if (const auto instance = LookupInstance(cached->second)) {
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
