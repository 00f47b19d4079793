#pragma once

// The CEF client of one page's windowless browser. It gives the page its
// overlay id, writes the page's placement and appearance into its slot of
// the shared block, keeps the offsets that edit mode applies, hands out the
// page's render handler, receives the page's resize requests and tells the
// page which edit highlight it shows.
//
// CEF calls it on its UI thread, and so does the edit mode; the constructor
// runs where the pages are set up, with the shared block's mutex held.

#include <include/cef_client.h>
#include <include/cef_life_span_handler.h>
#include <wil/resource.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "Pose.h"
#include "SharedMemory.h"
#include "UserConfiguration.h"

struct DXResources;
class OpenVRClient;
class CorvaneCefRenderHandler;

// The edit highlight that a page shows.
enum class OverlayEditMode : int32_t {
  Normal = 0,
  Position = 1,
  Adjust = 2,
};

// "Normal", "Position" or "Adjust"; empty for any other value.
std::string_view GetOverlayEditModeName(OverlayEditMode mode);

class CorvaneCefClient final : public CefClient, public CefLifeSpanHandler {
 public:
  // Takes the next overlay id and writes the slot's id, opacity, curvature,
  // gaze fade (when configured) and pose.
  CorvaneCefClient(
    DXResources* dxResources,
    const UserConfiguration::TopLevel* topLevel,
    UserConfiguration::Overlay* overlayConfig,
    const std::shared_ptr<wil::unique_mutex>& sharedMemoryMutex,
    IPC::Overlay* ipcOverlay,
    OpenVRClient* openVRClient);
  // Hides the slot, unless it was given to another page meanwhile.
  ~CorvaneCefClient() override;
  CorvaneCefClient(const CorvaneCefClient&) = delete;
  CorvaneCefClient& operator=(const CorvaneCefClient&) = delete;

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override;
  // Made on the first call; later calls return the same handler.
  CefRefPtr<CefRenderHandler> GetRenderHandler() override;
  bool OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) override;

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // The page's browser, between OnAfterCreated and OnBeforeClose; else null.
  CefRefPtr<CefBrowser> GetBrowser() const;

  // Edit mode: offsets from the configured placement and appearance.
  void MoveBy(const Vector3& delta);
  void RotateBy(float pitchDelta, float yawDelta);
  void AdjustOpacity(float delta);
  void AdjustCurvature(float delta);
  void AdjustSize(float delta);
  // Back to the configuration.
  void ResetAdjustments();
  // Into the configuration record.
  void CommitAdjustments();

  // Tells the page its highlight. A page without a browser has no page
  // context to tell, so nothing is sent.
  void SetEditMode(OverlayEditMode mode);
  void Hide();

 private:
  CorvaneCefRenderHandler& RenderHandler();
  // The slot's orientation from the configured angles and the offsets.
  void WriteOrientation();
  bool OwnsSlot() const;

  DXResources* mDXResources {};
  const UserConfiguration::TopLevel* mTopLevel {};
  UserConfiguration::Overlay* mOverlayConfig {};
  std::shared_ptr<wil::unique_mutex> mSharedMemoryMutex;
  IPC::Overlay* mIPCOverlay {};
  OpenVRClient* mOpenVRClient {};
  // The id this page wrote into its slot.
  uint64_t mOverlayId {};
  Pose mBasePose;
  Vector3 mPositionOffset;
  float mPitchOffset {};
  float mYawOffset {};
  std::optional<float> mCurvatureOverride;
  std::optional<float> mOpacityOverride;
  bool mShowDevTools {};
  CefRefPtr<CefBrowser> mBrowser;
  CefRefPtr<CorvaneCefRenderHandler> mRenderHandler;

  IMPLEMENT_REFCOUNTING(CorvaneCefClient);
};
