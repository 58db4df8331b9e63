#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// Integers as Tamsel's command line and standard-input commands spell them.
//
// Thread-safety: pure.

namespace tamsel {

// A whole base-10 number with at most one leading sign and nothing else, that fits the type
// (so a minus sign reads for an unsigned type only before zero).
template <class Integer>
std::optional<Integer> readDecimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    const auto limit =
        static_cast<std::uint64_t>(-static_cast<std::int64_t>(std::numeric_limits<Integer>::min()));
    if (magnitude > limit) return std::nullopt;
    return static_cast<Integer>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
    return std::nullopt;
  }
  return static_cast<Integer>(magnitude);
}

}  // namespace tamsel
