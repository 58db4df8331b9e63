#pragma once

#include <cstdint>
#include <vector>

#include "platform/property_value.h"
#include "platform/sim/world/world_state.h"

// The window server's view of the world's windows: which windows a list option selects and the
// information dictionary of each.
//
// Thread-safety: pure functions of their state argument.

namespace platform::sim {

// The windows the options select, front to back, as the window server lists them:
// - kOnScreenAboveWindow / kOnScreenBelowWindow: the on-screen windows in front of / behind the
//   relative window (both: either side), with the relative window itself when kIncludingWindow
//   is set; every on-screen window when the relative window is kNullWindow; none when it does
//   not exist.
// - kIncludingWindow alone: just the relative window (none when it does not exist).
// - otherwise every window, or every on-screen one with kOnScreenOnly.
// Then kOnScreenOnly drops windows off screen and kExcludeDesktopElements drops windows below
// the normal layer (layer < 0; the desktop's own windows sit there).
std::vector<const Window*> selectWindows(const WorldState& state, std::uint32_t options,
                                         std::uint32_t relativeToWindow);

// The window's information dictionary: number, owner pid, owner name (when its app has one),
// name (when it has a title), layer, bounds {"X","Y","Width","Height"}, alpha, on-screen and
// sharing state, with the window's `info` merged over it (a null value removes the key).
PropertyValue windowInfo(const WorldState& state, const Window& window);

}  // namespace platform::sim
