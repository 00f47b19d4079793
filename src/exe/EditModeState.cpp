/*
 * Maps each edit-mode state to its name by its integer value; any value outside 0 to 5 gives an
 * empty view instead of indexing past the table.
 */
#include "EditModeState.h"

namespace {

constexpr std::array<std::string_view, 6> EditModeStateNames {
  "Normal",
  "UnmodifiedPosition",
  "UnmodifiedAdjust",
  "ModifiedPosition",
  "ModifiedAdjust",
  "Confirm",
};

}// namespace

std::string_view GetEditModeStateName(EditModeState state) {
  const auto index = static_cast<int32_t>(state);
  if (index < 0 || static_cast<size_t>(index) >= EditModeStateNames.size()) {
    return {};
  }
  return EditModeStateNames[static_cast<size_t>(index)];
}
