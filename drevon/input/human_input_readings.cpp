#include "drevon/input/human_input_readings.h"

namespace drevon {

// Until the platform reports human input, none is known: no counts, and no cursor, so a
// capture reports the state unavailable.
std::uint64_t hidCounterSum(std::span<const std::uint32_t> /*types*/) { return 0; }

std::optional<Point> currentCursor() { return std::nullopt; }

}  // namespace drevon
