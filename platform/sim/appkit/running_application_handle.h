#pragma once

#include <cstdint>

#include "platform/sim/world/world_state.h"
#include "platform/workspace.h"

// What a RunningApplication holds on the simulated desktop: the instance serial it refers to,
// and the instance as it was when the handle was made, for when the world no longer knows it.
//
// Thread-safety: immutable.

struct platform::RunningApplication::Handle {
  std::uint64_t serial = 0;
  platform::sim::AppSnapshot made;
};
