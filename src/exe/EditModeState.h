#pragma once

// The states of the edit mode in the headset and the only changes between
// them.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

enum class EditModeState : int32_t {
  // Not in edit mode.
  Normal = 0,
  // Editing positions, nothing changed yet.
  UnmodifiedPosition = 1,
  // Editing size, rotation, curvature and opacity, nothing changed yet.
  UnmodifiedAdjust = 2,
  ModifiedPosition = 3,
  ModifiedAdjust = 4,
  // Asking whether to save: Enter saves, Escape discards.
  Confirm = 5,
};

// The state's name; empty for a value that names no state.
std::string_view GetEditModeStateName(EditModeState state);

namespace EditModeStateDetail {
using Transition = std::pair<EditModeState, EditModeState>;
inline constexpr std::array<Transition, 12> AllowedTransitions {{
  {EditModeState::Normal, EditModeState::UnmodifiedPosition},
  {EditModeState::UnmodifiedPosition, EditModeState::UnmodifiedAdjust},
  {EditModeState::UnmodifiedPosition, EditModeState::ModifiedPosition},
  {EditModeState::UnmodifiedPosition, EditModeState::Normal},
  {EditModeState::UnmodifiedAdjust, EditModeState::UnmodifiedPosition},
  {EditModeState::UnmodifiedAdjust, EditModeState::ModifiedAdjust},
  {EditModeState::UnmodifiedAdjust, EditModeState::Normal},
  {EditModeState::ModifiedPosition, EditModeState::ModifiedAdjust},
  {EditModeState::ModifiedPosition, EditModeState::Confirm},
  {EditModeState::ModifiedAdjust, EditModeState::ModifiedPosition},
  {EditModeState::ModifiedAdjust, EditModeState::Confirm},
  {EditModeState::Confirm, EditModeState::Normal},
}};

constexpr bool IsAllowed(EditModeState from, EditModeState to) {
  for (const auto& transition: AllowedTransitions) {
    if (transition == Transition {from, to}) {
      return true;
    }
  }
  return false;
}
}// namespace EditModeStateDetail

// Moves `state` from `From` to `To` when it is `From`; otherwise leaves it
// alone and gives the state it found. Only the allowed transitions compile.
template <EditModeState From, EditModeState To>
  requires(EditModeStateDetail::IsAllowed(From, To))
std::expected<void, EditModeState> TransitionEditModeState(EditModeState& state) {
  if (state != From) {
    return std::unexpected {state};
  }
  state = To;
  return {};
}
