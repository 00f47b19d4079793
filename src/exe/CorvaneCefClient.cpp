/*
 * Each CEF page gets a client that ties it to one shared-memory overlay slot. The constructor
 * stamps a process-wide unique id into the slot and writes the configured alpha, curvature, fade
 * and pose. The live edits keep offsets and overrides relative to mBasePose and the configuration,
 * write the result into the slot, and push it to OpenVR when a render handler exists.
 * CommitAdjustments folds the edits into the configuration and base pose, then clears them through
 * ResetAdjustments. The render handler is made on first need, and the destructor hides the slot
 * only while this page still owns it.
 */
#include "CorvaneCefClient.h"

#include <include/cef_process_message.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "CorvaneCefRenderHandler.h"
#include "SharedMemoryMapping.h"
#include "dprint.h"

namespace {

// Shared by every client in the process and starting at 1, so fetch_add hands each page a distinct
// nonzero id.
std::atomic<uint64_t> gNextOverlayId {1};

constexpr std::string_view ResizeMessageName {"CorvaneVRNative_resizeTo"};
constexpr std::string_view EditModeMessageName {"CorvaneVRNative_editMode"};

// GetOverlayEditModeName reads a mode's integer value as its position in this array.
constexpr std::array<std::string_view, 3> OverlayEditModeNames {
  "Normal",
  "Position",
  "Adjust",
};

float Clamp01(float value) {
  return std::clamp(value, 0.0f, 1.0f);
}

}// namespace

std::string_view GetOverlayEditModeName(OverlayEditMode mode) {
  const auto index = static_cast<int32_t>(mode);
  // Out-of-range modes give an empty view, which SetEditMode then sends as an empty string.
  if (index < 0 || static_cast<size_t>(index) >= OverlayEditModeNames.size()) {
    return {};
  }
  return OverlayEditModeNames[static_cast<size_t>(index)];
}

CorvaneCefClient::CorvaneCefClient(
  DXResources* dxResources,
  const UserConfiguration::TopLevel* topLevel,
  UserConfiguration::Overlay* overlayConfig,
  const std::shared_ptr<wil::unique_mutex>& sharedMemoryMutex,
  IPC::Overlay* ipcOverlay,
  OpenVRClient* openVRClient)
  : mDXResources(dxResources),
    mTopLevel(topLevel),
    mOverlayConfig(overlayConfig),
    mSharedMemoryMutex(sharedMemoryMutex),
    mIPCOverlay(ipcOverlay),
    mOpenVRClient(openVRClient),
    mOverlayId(gNextOverlayId.fetch_add(1)) {
  auto& slot = *mIPCOverlay;
  // Written through atomic_ref to match the atomic load in OwnsSlot, which compares it with
  // mOverlayId to tell whether the slot is still this page's.
  std::atomic_ref(slot.mId).store(mOverlayId);
  slot.mAlpha = mOverlayConfig->alpha;
  slot.mCurvature = mOverlayConfig->curvatureRY;
  // The fade distances and the FadeOut flag are written only when the configuration has a fadeOut
  // section.
  if (const auto& fadeOut = mOverlayConfig->fadeOut) {
    slot.mFadeStartDistance = fadeOut->startDistance;
    slot.mFadeEndDistance = fadeOut->endDistance;
    slot.mFadeMinimumAlpha = fadeOut->minimumAlpha;
    IPC::AtomicSetFlags(slot.mFlags, IPC::OverlayFlags::FadeOut);
  }
  mShowDevTools = mTopLevel->chromiumDeveloperTools;

  const auto& position = mOverlayConfig->pose.position;
  // WriteOrientation builds the orientation from the configured angles with zero offsets;
  // mBasePose keeps this starting pose for moves and resets.
  slot.mPose.orientation = {};
  slot.mPose.position = {position[0], position[1], position[2]};
  WriteOrientation();
  mBasePose = slot.mPose;
}

CorvaneCefClient::~CorvaneCefClient() {
  // A slot that carries another id belongs to a new page now; a block that
  // another host took over belongs to that host, whose pages' ids may be
  // this page's.
  if (OwnsSlot()) {
    Hide();
  }
}

bool CorvaneCefClient::OwnsSlot() const {
  auto* const block = BlockOfSlot(mIPCOverlay);
  // A slot whose block another process has taken over counts as not owned even when the id still
  // matches.
  return !(block && IPC::IsTakenOver(*block, GetCurrentProcessId()))
    && std::atomic_ref(mIPCOverlay->mId).load() == mOverlayId;
}

CefRefPtr<CefLifeSpanHandler> CorvaneCefClient::GetLifeSpanHandler() {
  return this;
}

CefRefPtr<CefRenderHandler> CorvaneCefClient::GetRenderHandler() {
  return &RenderHandler();
}

CorvaneCefRenderHandler& CorvaneCefClient::RenderHandler() {
  // Either CEF's GetRenderHandler or a resize message may come first, so both go through here.
  if (!mRenderHandler) {
    mRenderHandler = new CorvaneCefRenderHandler(
      mDXResources, mTopLevel, mOverlayConfig, mSharedMemoryMutex, mIPCOverlay, mOpenVRClient);
  }
  return *mRenderHandler;
}

bool CorvaneCefClient::OnProcessMessageReceived(
  CefRefPtr<CefBrowser> browser,
  CefRefPtr<CefFrame>,
  CefProcessId,
  CefRefPtr<CefProcessMessage> message) {
  // Other message names return false, leaving them unhandled; a resize with the wrong argument
  // count is still consumed.
  if (message->GetName().ToString() != ResizeMessageName) {
    return false;
  }
  const auto arguments = message->GetArgumentList();
  if (arguments->GetSize() != 2) {
    DPrintError("{} called with {} args", ResizeMessageName, arguments->GetSize());
    return true;
  }
  // A request that comes before CEF asked for the render handler makes it:
  // the page's size is kept for the view CEF asks about later.
  RenderHandler().Resize(browser, arguments->GetInt(0), arguments->GetInt(1));
  return true;
}

void CorvaneCefClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  mBrowser = browser;
  if (mShowDevTools) {
    mBrowser->GetHost()->ShowDevTools(
      CefWindowInfo {}, nullptr, CefBrowserSettings {}, CefPoint {0, 0});
  }
}

void CorvaneCefClient::OnBeforeClose(CefRefPtr<CefBrowser>) {
  mBrowser = nullptr;
}

CefRefPtr<CefBrowser> CorvaneCefClient::GetBrowser() const {
  return mBrowser;
}

void CorvaneCefClient::WriteOrientation() {
  const auto& configured = mOverlayConfig->pose.orientation;
  // Each angle is the configured value plus the live offset.
  const auto pitch
    = QuaternionFromAxisAngle({1, 0, 0}, mPitchOffset + configured[0]);
  const auto yaw = QuaternionFromAxisAngle({0, 1, 0}, mYawOffset + configured[1]);
  // Pitch first, then yaw; pages have no roll.
  auto orientation = QuaternionMultiply(pitch, yaw);
  QuaternionNormalize(orientation);
  mIPCOverlay->mPose.orientation = orientation;
}

void CorvaneCefClient::MoveBy(const Vector3& delta) {
  mPositionOffset = VectorAdd(mPositionOffset, delta);
  // The position is the base plus the summed offset: two MoveBy({0, 0.1, 0}) calls from a base y
  // of 1 give y 1.2.
  mIPCOverlay->mPose.position = VectorAdd(mBasePose.position, mPositionOffset);
  if (mRenderHandler) {
    mRenderHandler->PushToOpenVR();
  }
}

void CorvaneCefClient::RotateBy(float pitchDelta, float yawDelta) {
  mPitchOffset += pitchDelta;
  mYawOffset += yawDelta;
  WriteOrientation();
  if (mRenderHandler) {
    mRenderHandler->PushToOpenVR();
  }
}

void CorvaneCefClient::AdjustOpacity(float delta) {
  // The override starts from the configured alpha: 0.9 plus 0.3 clamps to 1, and a later -0.2
  // gives 0.8.
  const auto opacity = Clamp01(mOpacityOverride.value_or(mOverlayConfig->alpha) + delta);
  mOpacityOverride = opacity;
  mIPCOverlay->mAlpha = opacity;
  if (mRenderHandler) {
    mRenderHandler->PushToOpenVR();
  }
}

void CorvaneCefClient::AdjustCurvature(float delta) {
  const auto curvature
    = Clamp01(mCurvatureOverride.value_or(mOverlayConfig->curvatureRY) + delta);
  mCurvatureOverride = curvature;
  mIPCOverlay->mCurvature = curvature;
  if (mRenderHandler) {
    mRenderHandler->PushToOpenVR();
  }
}

// Before a render handler exists the change is dropped.
void CorvaneCefClient::AdjustSize(float delta) {
  if (mRenderHandler) {
    mRenderHandler->AdjustSize(delta);
  }
}

void CorvaneCefClient::ResetAdjustments() {
  mPositionOffset = {};
  mPitchOffset = 0;
  mYawOffset = 0;
  mCurvatureOverride.reset();
  mOpacityOverride.reset();
  // Rebuilt from the base pose and configuration, which undoes every live edit in the slot.
  mIPCOverlay->mPose = mBasePose;
  mIPCOverlay->mAlpha = mOverlayConfig->alpha;
  mIPCOverlay->mCurvature = mOverlayConfig->curvatureRY;
  if (mRenderHandler) {
    mRenderHandler->ResetSize();
    mRenderHandler->PushToOpenVR();
  }
}

void CorvaneCefClient::CommitAdjustments() {
  auto& config = *mOverlayConfig;
  const auto& slot = *mIPCOverlay;
  // The position comes from the slot, which already holds base plus offset; the configuration
  // stores angles, so the offsets are added to them.
  config.pose.position = {slot.mPose.position.x, slot.mPose.position.y, slot.mPose.position.z};
  config.pose.orientation[0] += mPitchOffset;
  config.pose.orientation[1] += mYawOffset;
  config.alpha = slot.mAlpha;
  config.curvatureRY = slot.mCurvature;
  // Updated before ResetAdjustments so that the reset restores the committed pose, and the reset's
  // alpha and curvature writes read the committed values.
  mBasePose = slot.mPose;
  if (mRenderHandler) {
    mRenderHandler->CommitSize();
  }
  ResetAdjustments();
}

void CorvaneCefClient::SetEditMode(OverlayEditMode mode) {
  // mBrowser is null before OnAfterCreated and after OnBeforeClose, so no message is sent then.
  if (!mBrowser) {
    return;
  }
  const auto message = CefProcessMessage::Create(std::string(EditModeMessageName));
  message->GetArgumentList()->SetString(0, std::string(GetOverlayEditModeName(mode)));
  mBrowser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
}

void CorvaneCefClient::Hide() {
  // Hiding only sets a flag; the slot and its id stay in place.
  IPC::AtomicSetFlags(mIPCOverlay->mFlags, IPC::OverlayFlags::Hidden);
}
