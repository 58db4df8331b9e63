#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// What every fuzz target shares: a broken invariant ends the run as a crash, which libFuzzer
// reports with the input that caused it, and the input cut into pieces.

namespace fuzz {

// Aborts with the invariant's description when it does not hold.
inline void require(bool holds, std::string_view invariant) {
  if (holds) return;
  std::fprintf(stderr, "\n== broken invariant: %.*s\n", static_cast<int>(invariant.size()),
               invariant.data());
  std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The pieces between the separators (an empty input gives no piece; every separator ends one).
inline std::vector<std::string> split(std::string_view input, char separator) {
  std::vector<std::string> pieces;
  while (!input.empty()) {
    const std::size_t at = input.find(separator);
    pieces.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos) break;
    input.remove_prefix(at + 1);
  }
  return pieces;
}

}  // namespace fuzz
