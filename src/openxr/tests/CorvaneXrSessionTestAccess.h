/*
 * Gives tests a way into a session's private state and private methods, each a static pass-through
 * that takes the session by reference. MakeApplicationInfo builds the application info that a test
 * session is created from.
 */
#pragma once

#include <cstring>
#include <string_view>

#include "CorvaneXrSession.h"

struct CorvaneXrSessionTestAccess {
  static bool IsSupported(const CorvaneXrSession& session) {
    return session.mSupported;
  }
  static bool HasDevice(const CorvaneXrSession& session) {
    return session.mDevice != nullptr;
  }
  static std::pair<DXGI_FORMAT, DXGI_FORMAT> SwapchainFormat(const CorvaneXrSession& session) {
    return session.mSwapchainFormat;
  }
  static void SetFeederProcess(CorvaneXrSession& session, HANDLE process) {
    session.mFeederProcess.reset(process);
  }
  static wil::unique_handle DuplicateFromFeeder(
    CorvaneXrSession& session,
    uint64_t handle,
    DWORD desiredAccess) {
    return session.DuplicateFromFeeder(handle, desiredAccess);
  }
  static void UpdateViewPose(CorvaneXrSession& session, XrTime displayTime) {
    session.UpdateViewPose(displayTime);
  }
  static const Pose& ViewPose(const CorvaneXrSession& session) {
    return session.mViewPose;
  }
  static XrTime ViewPoseTime(const CorvaneXrSession& session) {
    return session.mViewPoseTime;
  }
};

inline XrApplicationInfo MakeApplicationInfo(std::string_view name) {
  XrApplicationInfo info {};
  /* Copies no more bytes than the array holds. The value-initialised info keeps every other byte
     zero, so "HelloXR" fills 7 bytes and a null follows it. */
  std::memcpy(info.applicationName, name.data(), std::min(name.size(), sizeof(info.applicationName)));
  info.apiVersion = XR_CURRENT_API_VERSION;
  return info;
}
