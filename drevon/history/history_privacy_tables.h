#pragma once

#include <array>
#include <string_view>

// The fixed tables of the interaction history's privacy rules. Role comparisons are exact and
// case-sensitive; the word tables are searched as substrings of a lowercased text.
//
// Thread-safety: constants.

namespace drevon {

// Roles whose elements may be captured at all.
inline constexpr std::array<std::string_view, 40> kHistoryOrdinaryRoles{"AXApplication",
                                                                        "AXWindow",
                                                                        "AXGroup",
                                                                        "AXScrollArea",
                                                                        "AXSplitGroup",
                                                                        "AXTabGroup",
                                                                        "AXWebArea",
                                                                        "AXTextField",
                                                                        "AXTextArea",
                                                                        "AXComboBox",
                                                                        "AXSearchField",
                                                                        "AXStaticText",
                                                                        "AXButton",
                                                                        "AXCheckBox",
                                                                        "AXRadioButton",
                                                                        "AXRadioGroup",
                                                                        "AXPopUpButton",
                                                                        "AXMenuButton",
                                                                        "AXMenu",
                                                                        "AXMenuItem",
                                                                        "AXMenuBar",
                                                                        "AXMenuBarItem",
                                                                        "AXToolbar",
                                                                        "AXList",
                                                                        "AXTable",
                                                                        "AXRow",
                                                                        "AXColumn",
                                                                        "AXCell",
                                                                        "AXOutline",
                                                                        "AXImage",
                                                                        "AXLink",
                                                                        "AXSlider",
                                                                        "AXScrollBar",
                                                                        "AXSplitter",
                                                                        "AXProgressIndicator",
                                                                        "AXValueIndicator",
                                                                        "AXDisclosureTriangle",
                                                                        "AXIncrementor",
                                                                        "AXTab",
                                                                        "AXHeading"};

// The text-entry roles; each is also an ordinary role.
inline constexpr std::array<std::string_view, 4> kHistoryTextRoles{"AXTextField", "AXTextArea",
                                                                   "AXComboBox", "AXSearchField"};

// Words that mark a private browsing window, in this order.
inline constexpr std::array<std::string_view, 6> kHistoryPrivateWindowWords{
    "incognito",
    "inprivate",
    "private browsing",
    "private window",
    "\xE9\x9A\x90\xE7\xA7\x81\xE6\xB5\x8F\xE8\xA7\x88",  // 隐私浏览
    "\xE6\x97\xA0\xE7\x97\x95"};                         // 无痕

// Words of a lowercased bundle identifier that make the application a browser.
inline constexpr std::array<std::string_view, 10> kHistoryBrowserWords{
    "safari", "chrome",  "chromium", "firefox", "brave",
    "edge",   "vivaldi", "opera",    "browser", "kagi.kagimac"};

// Applications never observed, compared with the whole lowercased bundle identifier.
inline constexpr std::array<std::string_view, 6> kHistoryDeniedBundles{
    "com.apple.loginwindow",       "com.apple.securityagent", "com.apple.keychainaccess",
    "com.apple.systempreferences", "com.apple.passwords",     "com.kiv.drevon"};

// Password managers, searched in the lowercased bundle identifier.
inline constexpr std::array<std::string_view, 6> kHistoryPasswordManagerWords{
    "1password", "onepassword", "bitwarden", "lastpass", "dashlane", "keepass"};

// A label that looks like a credential field; matched anywhere in the label.
inline constexpr std::string_view kHistoryCredentialLabelPattern =
    "(?i)password|passwd|passcode|api[ _.-]*key|access[ _.-]*token|refresh[ _.-]*token|secret|"
    "token|authorization|private[ _.-]*key|recovery[ _.-]*phrase|seed[ _.-]*phrase|"
    "user[ _.-]*name|login[ _.-]*name";

// True when the role is in the table (exact comparison).
template <std::size_t N>
constexpr bool historyRoleIn(const std::array<std::string_view, N>& roles, std::string_view role) {
  for (std::string_view entry : roles) {
    if (entry == role) return true;
  }
  return false;
}

}  // namespace drevon
