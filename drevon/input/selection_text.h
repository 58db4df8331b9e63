#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"

// Where a "selectText" action puts the selection: the one occurrence of a text in an element's
// value, anchored by the text before and after it, as a range of the value's UTF-16 units.
//
// Thread-safety: pure, apart from what the checkpoint does.

namespace drevon {

struct SelectionText {
  // The part of the occurrence the range covers: all of it, or the empty range at its start or
  // at its end.
  enum class Mode { text, before, after };

  // Longer values are not searched.
  static constexpr std::size_t kMaxValueUnits = 1048576;

  // Throws to stop the work; called between its steps.
  using Checkpoint = std::function<void()>;

  // The range of the one occurrence of text in value (canonically equivalent sequences match)
  // that has prefix just before it and suffix just after it, each when given. Absent when the
  // text is empty, the value longer than kMaxValueUnits, or not exactly one occurrence
  // qualifies. Throws only what checkpoint throws; it runs before every step of the search.
  static std::optional<platform::AXRange> resolve(std::string_view value, std::string_view text,
                                                  const std::optional<std::string>& prefix,
                                                  const std::optional<std::string>& suffix,
                                                  Mode mode, const Checkpoint& checkpoint);
};

}  // namespace drevon
