#pragma once

#include <optional>
#include <string_view>

// The two decisions behind the keyboard target check: whether the application's focused
// element lets the requested element take the keys, and whether an element of that role and
// state may take them at all.
//
// Thread-safety: pure functions.

namespace drevon {

class KeyboardTargetPolicy {
 public:
  // How the application's focused element relates to the requested one; unavailable when the
  // application reports no focused element.
  enum class FocusMatch { matches, different, unavailable };

  KeyboardTargetPolicy() = delete;

  // unavailable is permitted only before the scope has activated the target: a background
  // application reports no focused element, and the requested field's own focus stands in for
  // it while the application is known not to be locally frontmost.
  static bool permitsFocus(FocusMatch match, bool isPreflight,
                           std::optional<bool> requestedFieldFocused,
                           std::optional<bool> appLocallyActive);

  // Absent optionals are attributes that could not be read as booleans. typing asks for an
  // editable text element.
  static bool permits(std::string_view role, std::optional<bool> enabled, bool valueSettable,
                      std::optional<bool> editable, std::optional<bool> readOnly, bool typing);
};

}  // namespace drevon
