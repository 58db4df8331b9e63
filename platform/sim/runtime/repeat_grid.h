#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// The arithmetic of repeating timers (run-loop timers and timer sources), on uptime nanoseconds.
// A repeating timer keeps to the grid of its first deadline: fires it missed coalesce into one,
// and the next deadline is the first grid point after the fire. Private to the runtime.

namespace platform::sim::runtime {

// Seconds to a repeat interval in nanoseconds; 0 (fires once) for non-positive or NaN.
inline std::uint64_t repeatIntervalNanoseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  const double nanoseconds = std::round(seconds * 1e9);
  if (nanoseconds >= 9.2e18) return std::uint64_t{1} << 62;  // centuries: never again
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(nanoseconds));
}

// The first deadline + k * interval (k >= 1) after now, saturating. REQUIRES: interval > 0.
inline std::uint64_t nextOnGrid(std::uint64_t deadline, std::uint64_t interval, std::uint64_t now) {
  constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t base =
      now > deadline ? deadline + (now - deadline) / interval * interval : deadline;
  return base > forever - interval ? forever : base + interval;
}

}  // namespace platform::sim::runtime
