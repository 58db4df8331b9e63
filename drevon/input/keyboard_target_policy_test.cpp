#include "drevon/input/keyboard_target_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace drevon {
namespace {

using Match = KeyboardTargetPolicy::FocusMatch;
constexpr std::nullopt_t absent = std::nullopt;

TEST(KeyboardTargetPolicyTest,
     AMissingFocusCountsOnlyBeforeTheScopeForAFocusedFieldOfABackgroundApp) {
  struct Case {
    const char* name;
    Match match;
    bool preflight;
    std::optional<bool> fieldFocused;
    std::optional<bool> appActive;
    bool permitted;
  } cases[] = {
      {"the focus matches", Match::matches, false, absent, absent, true},
      {"another element has the focus", Match::different, true, true, false, false},
      {"before the scope, focused field, app in the background", Match::unavailable, true, true,
       false, true},
      {"the same after the scope began", Match::unavailable, false, true, false, false},
      {"the field not focused", Match::unavailable, true, false, false, false},
      {"the field's focus unknown", Match::unavailable, true, absent, false, false},
      {"the app locally frontmost", Match::unavailable, true, true, true, false},
      {"the app's local focus unknown", Match::unavailable, true, true, absent, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyboardTargetPolicy::permitsFocus(c.match, c.preflight, c.fieldFocused, c.appActive),
              c.permitted)
        << c.name;
  }
}

TEST(KeyboardTargetPolicyTest, TypingNeedsAnEnabledEditableTextElement) {
  struct Case {
    const char* name;
    std::string role;
    std::optional<bool> enabled;
    bool settable;
    std::optional<bool> editable;
    std::optional<bool> readOnly;
    bool typing;
    bool permitted;
  } cases[] = {
      {"a settable text field", "AXTextField", true, true, absent, absent, true, true},
      {"the same, disabled", "AXTextField", false, true, absent, absent, true, false},
      {"a disabled button for a key", "AXButton", false, false, absent, absent, false, false},
      {"a button for a key", "AXButton", true, false, absent, absent, false, true},
      {"a button of unknown state for a key", "AXButton", absent, false, absent, absent, false,
       true},
      {"a button for typing", "AXButton", true, true, true, absent, true, false},
      {"a text area whose enabled state is unreadable", "AXTextArea", absent, true, absent, absent,
       true, true},
      {"a text field in that state", "AXTextField", absent, true, absent, absent, true, false},
      {"a combo box", "AXComboBox", true, true, absent, absent, true, true},
      {"a search field", "AXSearchField", true, true, absent, absent, true, true},
      {"not editable", "AXTextField", true, true, false, absent, true, false},
      {"read-only though settable", "AXTextField", true, true, absent, true, true, false},
      {"not settable but editable", "AXTextField", true, false, true, false, true, true},
      {"not settable, editable unknown", "AXTextField", true, false, absent, absent, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyboardTargetPolicy::permits(c.role, c.enabled, c.settable, c.editable, c.readOnly,
                                            c.typing),
              c.permitted)
        << c.name;
  }
}

}  // namespace
}  // namespace drevon
