#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

// The cleaner every captured string passes through, and the selection-range bound.
//
// Thread-safety: pure functions.

namespace drevon {

struct HistoryText {
  // Callers' limits in UTF-16 code units.
  static constexpr std::size_t kNameLimit = 512;    // labels, window titles, application names
  static constexpr std::size_t kValueLimit = 4096;  // element values and selected text

  // The text with secrets and card numbers replaced by "[redacted]", cut back to the limit at a
  // character boundary when redaction lengthened it. Absent when the text is longer than the
  // limit (UTF-16 code units) to begin with.
  static std::optional<std::string> clean(std::string_view text, std::size_t limit);

  // {"location", "length"} when 0 <= location, 0 <= length and location + length <= 1000000;
  // else absent.
  static std::optional<common::Json> range(std::int64_t location, std::int64_t length);
};

}  // namespace drevon
