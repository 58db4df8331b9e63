#pragma once

#include <optional>

#include "platform/displays.h"

// Rectangles of the window server (origin at the top-left of the primary display, y downwards)
// as frames of the application layer's screen coordinates (origin at its bottom-left, y
// upwards), for the overlays' panels.
//
// Thread-safety: pure function.

namespace tamsel {

// The rectangle flipped about top, the primary display's top edge in screen coordinates.
// Absent when an edge of the rectangle or of the frame is not a finite number (finite fields
// can still add up past the largest double): no panel can be placed there.
std::optional<platform::DisplayRect> screenFrame(const platform::DisplayRect& rect, double top);

}  // namespace tamsel
