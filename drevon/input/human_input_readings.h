#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "drevon/core/bounds.h"

// The system's record of human input: the HID system state's event counters and the pointer as
// a freshly made event sees it.
//
// Thread-safety: any thread.

namespace drevon {

// The sum, in 64 bits, of the HID system state's 32-bit counters of the given event types.
std::uint64_t hidCounterSum(std::span<const std::uint32_t> types);

// The pointer location of a new empty event (global display points); absent when no event could
// be made.
std::optional<Point> currentCursor();

}  // namespace drevon
