// The edit mode in the headset: what every key, wheel notch and mouse drag
// does in every state, and the save into the configuration file. Every
// handler runs on the UI thread, after the input hooks' procedures have
// returned.

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "CorvaneMainProcess.h"
#include "dprint.h"

namespace {

// Bit values of event.buttons; the mouse handlers compare for equality, so a drag with two buttons
// held matches none of them and does nothing.
constexpr uint8_t LeftButton = 1;
constexpr uint8_t RightButton = 2;
constexpr uint8_t MiddleButton = 4;

// Each of position and adjust has an unmodified and a modified half; the half decides whether
// Escape leaves at once or first asks for confirmation.
bool IsPositionState(EditModeState state) {
  return state == EditModeState::UnmodifiedPosition || state == EditModeState::ModifiedPosition;
}

bool IsAdjustState(EditModeState state) {
  return state == EditModeState::UnmodifiedAdjust || state == EditModeState::ModifiedAdjust;
}

// Normal and Confirm are not editing, so Space, M and R do nothing in them.
bool IsEditing(EditModeState state) {
  return IsPositionState(state) || IsAdjustState(state);
}

// The file's reader refuses what is not finite; a saved file must load
// again. Infinities become the largest float of their sign, NaN 0.
void KeepFinite(float& value) {
  if (std::isnan(value)) {
    value = 0.0f;
  } else if (std::isinf(value)) {
    value = std::copysign(FLT_MAX, value);
  }
}

// Clamps, in place, the pose, size, opacity and curvature of one page's configuration; its other
// fields are written unchanged.
void KeepFinite(UserConfiguration::Overlay& overlay) {
  for (auto& value: overlay.pose.position) {
    KeepFinite(value);
  }
  for (auto& value: overlay.pose.orientation) {
    KeepFinite(value);
  }
  KeepFinite(overlay.physicalSize.length);
  KeepFinite(overlay.alpha);
  KeepFinite(overlay.curvatureRY);
}

}// namespace

// Tab, Enter, Space, M and R check the state here; the wheel and Escape always go to their
// handlers, which check the state themselves; the emergency exit works in every state.
void CorvaneMainProcess::OnEditModeDiscreteEvent(EditModeDiscreteEvent event) {
  // Every edit writes into the block; a host that lost it is ending.
  if (!mOwnership.Check()) {
    return;
  }
  // Before the first pages exist, or while they are being replaced (edit
  // mode was left for it), only the way out works.
  if (!mPagesLoaded || mPendingReload) {
    if (event == EditModeDiscreteEvent::EmergencyExit) {
      RequestQuit();
    }
    return;
  }
  // Each case runs one handler and returns, so one read of the state serves the whole switch.
  const auto state = mEditModeState;
  switch (event) {
    case EditModeDiscreteEvent::EmergencyExit:
      EmergencyExit();
      return;
    case EditModeDiscreteEvent::WheelDown:
      // With a delta of 0.1, a notch down asks for -0.1 opacity; AdjustAlpha ignores it outside
      // the adjust states.
      AdjustAlpha(-mUserConfig.mouseWheelAlphaDelta);
      return;
    case EditModeDiscreteEvent::WheelUp:
      AdjustAlpha(mUserConfig.mouseWheelAlphaDelta);
      return;
    case EditModeDiscreteEvent::Tab:
      if (state == EditModeState::Normal) {
        EnterEditMode();
      }
      return;
    case EditModeDiscreteEvent::Escape:
      CancelEditMode();
      return;
    case EditModeDiscreteEvent::Enter:
      if (state == EditModeState::Confirm) {
        ConfirmEditMode();
      }
      return;
    case EditModeDiscreteEvent::Space:
      if (IsEditing(state)) {
        SelectNextOverlay();
      }
      return;
    case EditModeDiscreteEvent::KeyM:
      if (IsEditing(state)) {
        TogglePositionAdjust();
      }
      return;
    case EditModeDiscreteEvent::KeyR:
      if (IsEditing(state)) {
        Recenter();
      }
      return;
  }
}

// Same guard as for keys, with the ownership check last; moves in Normal or Confirm are dropped.
void CorvaneMainProcess::OnEditModeMouseMoveEvent(EditModeMouseMoveEvent event) {
  if (!mPagesLoaded || mPendingReload || !mOwnership.Check()) {
    return;
  }
  if (IsPositionState(mEditModeState)) {
    OnPositionMouseMove(event);
  } else if (IsAdjustState(mEditModeState)) {
    OnAdjustMouseMove(event);
  }
}

void CorvaneMainProcess::EnterEditMode() {
  // Goes on only when the state was Normal and is now UnmodifiedPosition.
  if (!TransitionEditModeState<EditModeState::Normal, EditModeState::UnmodifiedPosition>(mEditModeState)) {
    return;
  }
  DPrintInfo("Entering edit mode");
  // Hide throws without a slot, so the welcome page is only touched when its record is complete.
  if (mWelcomeHelper.IsComplete()) {
    // Dismissed until a VR output attaches again.
    std::atomic_ref(mSharedMemory->mWelcomeShownSince).store(0);
    mWelcomeHelper.Hide();
  }
  // LeaveEditMode sets the hooks back to TabOnly.
  mEditModeInput.SetMode(EditModeInputMode::Full);
  // With no pages nothing is selected; every later use of SelectedOverlay checks mSelectedOverlay
  // first, since value() would throw.
  if (mOverlays.empty()) {
    mSelectedOverlay.reset();
  } else {
    mSelectedOverlay = 0;
    SelectedOverlay().SetEditMode(OverlayEditMode::Position);
  }
  mPositionHelper.Show();
}

// Escape: unmodified leaves at once, modified goes to Confirm, Confirm discards and leaves; in
// Normal it does nothing.
void CorvaneMainProcess::CancelEditMode() {
  using enum EditModeState;
  auto& state = mEditModeState;
  if (
    TransitionEditModeState<UnmodifiedPosition, Normal>(state)
    || TransitionEditModeState<UnmodifiedAdjust, Normal>(state)) {
    DPrintVerbose("Leaving edit mode; user didn't make any changes");
    LeaveEditMode();
  } else if (
    TransitionEditModeState<ModifiedPosition, Confirm>(state)
    || TransitionEditModeState<ModifiedAdjust, Confirm>(state)) {
    // Edit mode goes on, and the pages keep their adjustments.
    DPrintVerbose("Confirming edit mode changes");
    mPositionHelper.Hide();
    mAdjustHelper.Hide();
    mConfirmHelper.Show();
  } else if (TransitionEditModeState<Confirm, Normal>(state)) {
    // Every page is reset, not just the selected one, because Space may have moved the selection
    // across several edited pages.
    for (const auto& overlay: mOverlays) {
      overlay->ResetAdjustments();
    }
    DPrintInfo("\U0001F5D1\uFE0F Discard changes from edit mode");
    LeaveEditMode();
  }
}

// Enter saves only from Confirm, then leaves edit mode.
void CorvaneMainProcess::ConfirmEditMode() {
  if (!TransitionEditModeState<EditModeState::Confirm, EditModeState::Normal>(mEditModeState)) {
    return;
  }
  SaveChanges();
  LeaveEditMode();
}

// With three pages and page 2 selected, the next is (2 + 1) % 3 = 0; the highlight is read first
// so the new page gets the same Position or Adjust look.
void CorvaneMainProcess::SelectNextOverlay() {
  if (!mSelectedOverlay || mOverlays.size() < 2) {
    return;
  }
  const auto highlight = EditHighlight();
  SelectedOverlay().SetEditMode(OverlayEditMode::Normal);
  mSelectedOverlay = (*mSelectedOverlay + 1) % mOverlays.size();
  SelectedOverlay().SetEditMode(highlight);
}

void CorvaneMainProcess::TogglePositionAdjust() {
  // The modified or unmodified half of the state stays as it is.
  using enum EditModeState;
  auto& state = mEditModeState;
  if (
    TransitionEditModeState<UnmodifiedPosition, UnmodifiedAdjust>(state)
    || TransitionEditModeState<ModifiedPosition, ModifiedAdjust>(state)) {
    DPrintVerbose("Edit position -> adjust");
    if (mSelectedOverlay) {
      SelectedOverlay().SetEditMode(OverlayEditMode::Adjust);
    }
    // The helper pages swap with the mode, so the headset shows the controls that apply.
    mPositionHelper.Hide();
    mAdjustHelper.Show();
  } else if (
    TransitionEditModeState<UnmodifiedAdjust, UnmodifiedPosition>(state)
    || TransitionEditModeState<ModifiedAdjust, ModifiedPosition>(state)) {
    DPrintVerbose("Edit adjust -> position");
    if (mSelectedOverlay) {
      SelectedOverlay().SetEditMode(OverlayEditMode::Position);
    }
    mAdjustHelper.Hide();
    mPositionHelper.Show();
  }
}

// Only bumps a counter in the block, atomically because the block is shared beyond this thread;
// whoever reads it acts on the change.
void CorvaneMainProcess::Recenter() {
  std::atomic_ref(mSharedMemory->mRecenterCount).fetch_add(1);
}

// Saves nothing and leaves mEditModeState as it is; only the visuals and input mode are reset
// before the quit.
void CorvaneMainProcess::EmergencyExit() {
  LeaveEditMode();
  RequestQuit();
}

// The first notch in UnmodifiedAdjust marks the edit as modified; in any state other than the
// adjust ones the wheel does nothing.
void CorvaneMainProcess::AdjustAlpha(float delta) {
  static_cast<void>(
    TransitionEditModeState<EditModeState::UnmodifiedAdjust, EditModeState::ModifiedAdjust>(mEditModeState));
  if (mEditModeState != EditModeState::ModifiedAdjust) {
    return;
  }
  if (mSelectedOverlay) {
    SelectedOverlay().AdjustOpacity(delta);
  }
}

// Does not change mEditModeState; callers make the transition to Normal first, except
// EmergencyExit.
void CorvaneMainProcess::LeaveEditMode() {
  mEditModeInput.SetMode(EditModeInputMode::TabOnly);
  mSelectedOverlay.reset();
  for (const auto& overlay: mOverlays) {
    overlay->SetEditMode(OverlayEditMode::Normal);
  }
  mPositionHelper.Hide();
  mAdjustHelper.Hide();
  mConfirmHelper.Hide();
  DPrintVerbose("Left edit mode");
}

// Two steps, as two presses of Escape would take: ModifiedAdjust goes to Confirm, then Confirm to
// Normal; unlike the Confirm discard, no page's adjustments are reset.
void CorvaneMainProcess::AbandonEditMode() {
  if (mEditModeState == EditModeState::Normal) {
    return;
  }
  DPrintWarning("Configuration file changed during edit mode; leaving edit mode without saving");
  // Out as Escape would go, discarding what was changed.
  using enum EditModeState;
  auto& state = mEditModeState;
  static_cast<void>(
    TransitionEditModeState<ModifiedPosition, Confirm>(state)
    || TransitionEditModeState<ModifiedAdjust, Confirm>(state));
  static_cast<void>(
    TransitionEditModeState<UnmodifiedPosition, Normal>(state)
    || TransitionEditModeState<UnmodifiedAdjust, Normal>(state)
    || TransitionEditModeState<Confirm, Normal>(state));
  LeaveEditMode();
}

// The pages commit first; the clamp and the write then work on mUserConfig.
void CorvaneMainProcess::SaveChanges() {
  for (const auto& overlay: mOverlays) {
    overlay->CommitAdjustments();
  }
  for (auto& overlay: mUserConfig.overlays) {
    KeepFinite(overlay);
  }
  // Before the write, so that the watcher ignores the change it causes.
  mLastSaveTime = std::chrono::steady_clock::now();

  // On failure mLastSaveTime is already set, so a partial write is still ignored by the watcher.
  if (const auto error = SaveUserConfiguration(mUserConfig, mConfigPath);
      error != glz::error_code::none) {
    // The adjustments stay committed and shown; the file keeps what it had.
    DPrintError("Failed to save changes: {}", glz::format_error(glz::error_ctx {error}));
    return;
  }
  DPrintInfo("\u2705 Saved changes from edit mode");
}

// Only exactly the left or the right button moves the page; the first such drag marks the edit as
// modified, and AssertState throws if the state was anything else.
void CorvaneMainProcess::OnPositionMouseMove(const EditModeMouseMoveEvent& event) {
  if (!mSelectedOverlay || (event.buttons != LeftButton && event.buttons != RightButton)) {
    return;
  }
  static_cast<void>(
    TransitionEditModeState<EditModeState::UnmodifiedPosition, EditModeState::ModifiedPosition>(mEditModeState));
  AssertState(EditModeState::ModifiedPosition, "Assertion failure");

  const auto s = mUserConfig.mouseMovePositionSensitivity;
  const auto dx = static_cast<float>(event.dx);
  const auto dy = static_cast<float>(event.dy);
  if (event.buttons == LeftButton) {
    // By default, moving the mouse towards the user lowers the page.
    const float k = mUserConfig.mouseInvertY ? 1.0f : -1.0f;
    // With dx = 10, dy = 5, s = 0.001 and no inversion, the page moves by (0.01, -0.005, 0).
    SelectedOverlay().MoveBy({dx * s, dy * s * k, 0.0f});
  } else {
    // Towards the user brings the page closer.
    SelectedOverlay().MoveBy({0.0f, 0.0f, dy * s});
  }
}

// An unknown curvature support (no value yet) counts as unsupported.
void CorvaneMainProcess::OnAdjustMouseMove(const EditModeMouseMoveEvent& event) {
  // The middle button curves, which only SteamVR can show.
  const bool curves = event.buttons == MiddleButton && mCurvatureSupported.value_or(false);
  if (!mSelectedOverlay || (event.buttons != LeftButton && event.buttons != RightButton && !curves)) {
    return;
  }
  static_cast<void>(
    TransitionEditModeState<EditModeState::UnmodifiedAdjust, EditModeState::ModifiedAdjust>(mEditModeState));
  AssertState(EditModeState::ModifiedAdjust, "Assertion failure");

  const auto s = mUserConfig.mouseMovePositionSensitivity;
  const auto r = mUserConfig.mouseMoveRotationSensitivity;
  const auto dx = static_cast<float>(event.dx);
  const auto dy = static_cast<float>(event.dy);
  // The default case is reached only by the middle button, since the guard above admits nothing
  // else.
  switch (event.buttons) {
    case LeftButton:
      // Left drags resize by dy * s; right drags rotate by dy * r and dx * r; middle drags curve
      // by dx * r.
      SelectedOverlay().AdjustSize(dy * s);
      break;
    case RightButton:
      SelectedOverlay().RotateBy(dy * r, dx * r);
      break;
    default:
      SelectedOverlay().AdjustCurvature(dx * r);
      break;
  }
}

// A guard for transitions that must already have happened; it throws std::logic_error naming the
// expected state and the actual one.
void CorvaneMainProcess::AssertState(EditModeState expected, std::string_view context) const {
  if (mEditModeState != expected) {
    throw std::logic_error(fmt::format(
      "{}: Expected state {}, but state is {}",
      context,
      GetEditModeStateName(expected),
      GetEditModeStateName(mEditModeState)));
  }
}

// Only SelectNextOverlay uses it, in editing states; Normal and Confirm would also give Position.
OverlayEditMode CorvaneMainProcess::EditHighlight() const {
  return IsAdjustState(mEditModeState) ? OverlayEditMode::Adjust : OverlayEditMode::Position;
}

// at() and value() throw when nothing is selected or the index is past the end, so callers check
// mSelectedOverlay first.
CorvaneCefClient& CorvaneMainProcess::SelectedOverlay() const {
  return *mOverlays.at(mSelectedOverlay.value());
}
