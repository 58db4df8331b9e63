#pragma once

#include <string>

#include "platform/panel.h"

// How the simulated desktop sets text in a label: every code point is half the font's size wide,
// with 2 points of inset at each end, and a line is the size plus 4 points high, whatever the
// weight. A label narrower than its text and set to truncate the tail shows the longest start
// that fits with "…" after it, and nothing when not even "…" fits.
//
// Thread-safety: pure.

namespace platform::sim {

TextSize labelSize(const std::string& text, Font font);

// The text as a label of that width shows it.
std::string drawnLabelText(const std::string& text, Font font, double width, int lineBreakMode);

}  // namespace platform::sim
