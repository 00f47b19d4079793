#pragma once

// The layer's state for one OpenXR session of the game. Construction decides
// once whether the layer acts in the session (Direct3D 11, the three reference
// spaces, more than one composition layer, a supported game) and prepares
// everything that does not depend on the host program.

#include <d3d11_4.h>
#include <windows.h>
#include <wrl/client.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <SharedMemoryMapping.h>
#include <SpriteBatch.h>
#include <wil/resource.h>

#include <Pose.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "D3D11DeviceContextState.h"
#include "OpenXRNext.h"

class CorvaneXrSession {
 public:
  // `applicationInfo` and `createInfo` are read only while the constructor
  // runs; `next` must outlive the session. Throws when the game's device
  // lacks an expected interface or no swapchain format fits.
  CorvaneXrSession(
    XrInstance instance,
    XrSession session,
    const XrApplicationInfo* applicationInfo,
    const XrSessionCreateInfo* createInfo,
    OpenXRNext* next);
  // The source keeps its space handles but will not destroy them.
  CorvaneXrSession(CorvaneXrSession&& other) noexcept;
  CorvaneXrSession(const CorvaneXrSession&) = delete;
  CorvaneXrSession& operator=(const CorvaneXrSession&) = delete;
  CorvaneXrSession& operator=(CorvaneXrSession&&) = delete;
  ~CorvaneXrSession();

 private:
  // Tests read and set the private state through this.
  friend struct CorvaneXrSessionTestAccess;

  // {swapchain format, render-target-view format}
  using SwapchainFormat = std::pair<DXGI_FORMAT, DXGI_FORMAT>;

  SwapchainFormat ChooseSwapchainFormat();
  bool IsSupportedEnvironment(const char* applicationName);
  // A handle of the host's process duplicated into the game's process; empty
  // when there is no host process or the duplication fails.
  wil::unique_handle DuplicateFromFeeder(uint64_t handle, DWORD desiredAccess);
  // Locates VIEW in LOCAL at most once per display time; keeps the cached
  // pose when the location is not fully valid.
  void UpdateViewPose(XrTime displayTime);

  bool mMoved {false};
  XrSession mSession {XR_NULL_HANDLE};
  OpenXRNext* mNext {nullptr};
  int64_t mPerformanceFrequency {0};
  std::optional<SharedMemoryMapping> mSharedMemory;
  wil::unique_process_handle mFeederProcess;
  HANDLE mCurrentProcess {nullptr};
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;
  SwapchainFormat mSwapchainFormat {};
  std::unique_ptr<D3D11DeviceContextState> mContextState;
  std::unique_ptr<DirectX::SpriteBatch> mSpriteBatch;
  XrSpace mViewSpace {XR_NULL_HANDLE};
  XrSpace mLocalSpace {XR_NULL_HANDLE};
  XrSpace mStageSpace {XR_NULL_HANDLE};
  bool mLocateStage {true};
  Pose mReferencePose {};
  uint64_t mRecenterCount {0};
  uint64_t mMaxLayerCount {0};
  Pose mViewPose {};
  XrTime mViewPoseTime {0};
  bool mSupported {false};
};
