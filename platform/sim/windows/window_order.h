#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/sim/world/world_state.h"

// Changes of the windows' front-to-back order that applications make themselves.
//
// Thread-safety: called with the world's lock held.

namespace platform::sim {

// The window moves in front of every other window; nothing when there is none with that number.
void bringWindowToFront(WorldState& s, std::uint32_t window);
// The app's windows move in front of every other window, keeping their own order.
void bringAppWindowsToFront(WorldState& s, pid_t pid);

}  // namespace platform::sim
