#pragma once

#include <cstdint>

#include "common/png.h"
#include "platform/sim/world/world_state.h"

// The pixel content of a simulated window, drawn at any output size from its `fill`:
// "#rrggbb" (or "#rrggbbaa") is one colour; "noise" is opaque pixels of a fixed pseudo-random
// sequence seeded by the window number and the pixel's place, so that the same window at the
// same size always gives the same pixels and no two pixels are related (they do not compress).
// Any other fill draws black.
//
// Thread-safety: pure.

namespace platform::sim {

common::RgbaImage windowPixels(const Window& window, std::uint32_t width, std::uint32_t height);

}  // namespace platform::sim
