#pragma once

#include "platform/displays.h"

namespace tamsel {

// Pixels per point of the display that shows the largest part of the rectangle (global display
// coordinates); 2.0 when it overlaps no display or the display list cannot be read, never below
// 1. Never fails; any thread.
double backingScale(const platform::DisplayRect& rect);

}  // namespace tamsel
