#include "drevon/input/select_text_action.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "drevon/core/failure.h"
#include "drevon/core/validators.h"

namespace drevon {
namespace {

constexpr std::size_t kMaxTextUnits = 16384;
constexpr std::size_t kMaxSelectionUnits = 32;

// Spelled exactly: a mode in other letter case is unknown.
constexpr std::array<std::pair<std::string_view, SelectionText::Mode>, 3> kModes{{
    {"text", SelectionText::Mode::text},
    {"cursor_before", SelectionText::Mode::before},
    {"cursor_after", SelectionText::Mode::after},
}};

std::optional<std::string> anchor(const common::Json& action, std::string_view key) {
  if (!action.contains(key)) return std::nullopt;
  return string(action, key, kMaxTextUnits, true);
}

}  // namespace

SelectTextAction SelectTextAction::read(const common::Json& action, bool hasElement) {
  if (!hasElement) fail("invalid-request", "Selection requires a fresh element reference");
  SelectTextAction result;
  result.text = string(action, "text", kMaxTextUnits, true);
  if (result.text.empty()) fail("invalid-request", "Selection text must not be empty");
  result.prefix = anchor(action, "prefix");
  result.suffix = anchor(action, "suffix");
  if (action.contains("selection")) {
    const std::string selection = string(action, "selection", kMaxSelectionUnits);
    const auto* found = std::find_if(kModes.begin(), kModes.end(),
                                     [&](const auto& entry) { return entry.first == selection; });
    if (found == kModes.end()) fail("invalid-request", "Unknown selection mode");
    result.mode = found->second;
  }
  return result;
}

}  // namespace drevon
