#include "drevon/input/keyboard_target_policy.h"

#include <algorithm>
#include <array>

namespace drevon {

bool KeyboardTargetPolicy::permitsFocus(FocusMatch match, bool isPreflight,
                                        std::optional<bool> requestedFieldFocused,
                                        std::optional<bool> appLocallyActive) {
  switch (match) {
    case FocusMatch::matches:
      return true;
    case FocusMatch::different:
      return false;
    case FocusMatch::unavailable:
      return isPreflight && requestedFieldFocused == true && appLocallyActive == false;
  }
  return false;
}

bool KeyboardTargetPolicy::permits(std::string_view role, std::optional<bool> enabled,
                                   bool valueSettable, std::optional<bool> editable,
                                   std::optional<bool> readOnly, bool typing) {
  static constexpr std::array<std::string_view, 4> kTextRoles = {"AXTextField", "AXTextArea",
                                                                 "AXComboBox", "AXSearchField"};
  if (enabled == false) return false;
  if (!typing) return true;
  if (std::find(kTextRoles.begin(), kTextRoles.end(), role) == kTextRoles.end()) return false;
  // Text areas of some applications never report their enabled state.
  if (!enabled && role != "AXTextArea") return false;
  if (editable == false) return false;
  if (readOnly == true) return false;
  if (valueSettable) return true;
  return editable == true;
}

}  // namespace drevon
