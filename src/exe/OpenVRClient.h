#pragma once

// Shows the host's overlay pages as SteamVR overlays while no game shows
// them through the OpenXR layer. A worker thread waits for SteamVR and a
// headset, connects as a background application and then runs one update
// cycle per SteamVR frame.

#include <openvr.h>

#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "Pose.h"
#include "SharedMemory.h"
#include "SharedMemoryOwnership.h"
#include "WakeableThread.h"

struct ID3D11Texture2D;

class OpenVRClient final {
 public:
  // The worker writes into the block only while `ownership` says it is
  // still this host's.
  OpenVRClient(IPC::SharedMemory* sharedMemory, SharedMemoryOwnership& ownership);
  ~OpenVRClient();
  OpenVRClient(const OpenVRClient&) = delete;
  OpenVRClient& operator=(const OpenVRClient&) = delete;
  OpenVRClient(OpenVRClient&&) = delete;
  OpenVRClient& operator=(OpenVRClient&&) = delete;

  // Hands in the slot's newest frame; width and height are the part of the
  // texture, from its top-left corner, that holds the page. The texture must
  // stay alive until it is replaced or the slot's overlay is destroyed.
  void UpdateOverlay(
    IPC::Overlay* overlay,
    ID3D11Texture2D* texture,
    uint32_t width,
    uint32_t height);
  void DestroyOverlay(uint64_t overlayId);
  // Pushes every overlay again, after the slots were set up anew.
  void UpdateAllOverlays();
  // Ends the worker and the SteamVR connection and clears the curvature
  // bit: from then on nothing reaches the block or the ownership's quit.
  // The overlays' records stay for DestroyOverlay. The owner's thread; the
  // destructor stops the client too.
  void Stop();

 private:
  struct Overlay {
    vr::VROverlayHandle_t mHandle;
    IPC::Overlay* mIPC;
    ID3D11Texture2D* mTexture;
    uint32_t mWidth;
    uint32_t mHeight;
    bool mShown;
    // SteamVR refused one of the page's values; it stays out of SteamVR.
    bool mRefused;
  };

  void OpenVRThread(const WakeableThread& thread);
  bool InitializeOpenVR();

  // These need mMutex held.
  // Only on the worker, or when no worker runs.
  void CompletePendingShutdown();
  void InitializeOverlay(Overlay& overlay);
  void UpdateOverlay(Overlay& overlay);
  // Skips a page whose value SteamVR refuses; resets on any other error.
  void OnOverlayCallFailed(Overlay& overlay, vr::EVROverlayError error, std::string_view operation);
  void HideAllOverlays();
  void UpdateHMDPose();
  void Reset();
  void ResetLocked();
  bool IsOpenXRLayerActive() const;

  void Tick();

  IPC::SharedMemory* mSharedMemory {};
  SharedMemoryOwnership& mOwnership;
  vr::IVRSystem* mVRSystem {};
  vr::IVROverlay* mVROverlay {};
  int64_t mPerformanceFrequency {};
  Pose mHMDPose;
  Pose mOrigin;
  uint64_t mRecenterCount {};
  std::unordered_map<uint64_t, Overlay> mOverlays;
  std::mutex mMutex;
  // The worker waits for SteamVR's frame sync without mMutex, so while it
  // runs it alone shuts the runtime down; a reset on another thread leaves
  // the shutdown pending for it.
  std::thread::id mWorkerThreadId;
  bool mShutdownPending {};
  // The owner's thread only.
  bool mStopped {};
  WakeableThread mThread;
};

// SteamVR's 3×4 pose matrices, row-major with the translation in column 3.
vr::HmdMatrix34_t PoseToHmdMatrix34(const Pose& pose);
// The matrix's yaw and its full translation; pitch and roll are dropped.
Pose YawPoseFromHmdMatrix34(const vr::HmdMatrix34_t& matrix);
