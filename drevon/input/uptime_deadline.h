#pragma once

#include <cstdint>
#include <limits>

// Deadlines on system uptime in nanoseconds.
//
// Thread-safety: a pure function.

namespace drevon {

// `fromNs` + `intervalNs`, held at the largest uptime instead of wrapping into the past.
constexpr std::uint64_t uptimeDeadline(std::uint64_t fromNs, std::uint64_t intervalNs) {
  constexpr std::uint64_t kLatest = std::numeric_limits<std::uint64_t>::max();
  return fromNs > kLatest - intervalNs ? kLatest : fromNs + intervalNs;
}

}  // namespace drevon
