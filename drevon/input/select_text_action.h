#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "drevon/input/selection_text.h"

// The keys of a "selectText" action, validated before any input is prepared.
//
// Thread-safety: a plain value.

namespace drevon {

struct SelectTextAction {
  std::string text;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  SelectionText::Mode mode = SelectionText::Mode::text;

  // The action's keys. hasElement: the target resolved to an element. Fails "invalid-request"
  // "Selection requires a fresh element reference" without one, "Selection text must not be
  // empty", "Unknown selection mode", or the validators' refusal of a key.
  static SelectTextAction read(const common::Json& action, bool hasElement);
};

}  // namespace drevon
