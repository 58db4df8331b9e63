#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window_server.h"

// The simulated window-server calls of platform/window_server.h, for the library table.
//
// Thread-safety: any thread; each takes the world's lock.

namespace platform::sim {

std::int32_t simulatedMainConnectionID();
std::int32_t simulatedDisableUpdate(std::int32_t connection);
std::int32_t simulatedReenableUpdate(std::int32_t connection);
AXError simulatedGetWindow(const AXElement* element, std::uint32_t* window);
std::optional<std::vector<std::int64_t>> simulatedWindowListCreate(std::uint32_t options,
                                                                   std::uint32_t relativeToWindow);

}  // namespace platform::sim
