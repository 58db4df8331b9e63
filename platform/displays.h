#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/property_value.h"

// The displays of the window server and the screens of the application layer that show them.
//
// Display bounds are global display coordinates in points: origin at the top-left corner of the
// main display, y growing downwards. Screen frames are in the application layer's coordinates:
// origin at the bottom-left corner of the main display, y growing upwards.
//
// Thread-safety: the display functions may be called from any thread; screens() only from the
// main thread (checked; another thread aborts the process).

namespace platform {

using DisplayId = std::uint32_t;

struct DisplayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The number of active displays. Absent when the window server reports an error.
std::optional<std::uint32_t> activeDisplayCount();

// The identifiers of at most maxDisplays active displays, in the window server's order (the
// main display first). Absent when the window server reports an error.
std::optional<std::vector<DisplayId>> activeDisplayList(std::uint32_t maxDisplays);

// The display's bounds in points; a zero rectangle for an identifier that names no display.
DisplayRect displayBounds(DisplayId display);

// The display's width in pixels; 0 for an identifier that names no display.
std::size_t displayPixelsWide(DisplayId display);

namespace screen {
// Key of a screen's device description: its display identifier (a number, when present).
inline constexpr const char* kScreenNumber = "NSScreenNumber";
}  // namespace screen

struct Screen {
  DisplayRect frame;
  DisplayRect visibleFrame;  // the frame less the menu bar and the Dock
  double backingScaleFactor = 1;
  PropertyValue deviceDescription = PropertyValue::object();  // any key may be missing
};

// The screens in the system's order (the main screen first). REQUIRES: main thread.
std::vector<Screen> screens();

// The screen of the window that has keyboard focus, else the first; absent without screens.
// REQUIRES: main thread.
std::optional<Screen> mainScreen();

}  // namespace platform
