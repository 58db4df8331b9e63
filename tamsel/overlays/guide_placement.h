#pragma once

#include <optional>
#include <vector>

#include "platform/displays.h"
#include "platform/property_value.h"

// Where the permission guide sits: the System Settings window found in the window list, and the
// guide's frame attached below it. Frames are in the application layer's screen coordinates
// (origin at the bottom-left of the primary display, y upwards); the window list's bounds have
// their origin at the top-left with y downwards.
//
// Thread-safety: pure functions.

namespace tamsel {

struct PanelSize {
  double width = 0;
  double height = 0;
};

// The largest on-screen System Settings (or System Preferences) window on layer 0 of at least
// 480 x 360 with a finite frame, in screen coordinates; the earlier (frontmost) one wins a tie.
// Absent without a list or such a window.
std::optional<platform::DisplayRect> settingsFrameIn(
    const std::optional<std::vector<platform::PropertyValue>>& windowList,
    const std::vector<platform::Screen>& screens);

// The guide's frame: centred under the part of the Settings window right of its sidebar,
// overlapping its bottom edge by 28 pt, and kept on the visible frame of the screen the Settings
// window is on (12 pt from its sides, 8 pt from its bottom, and at least 8 pt below the Settings
// window's bottom, which wins when the two cross).
platform::DisplayRect attachedFrame(const platform::DisplayRect& settings, PanelSize size,
                                    const std::vector<platform::Screen>& screens);

}  // namespace tamsel
