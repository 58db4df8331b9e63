#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/displays.h"
#include "platform/property_value.h"

// The window server's window list: one information dictionary per window, front to back.
//
// Thread-safety: may be called from any thread.

namespace platform {

namespace windowlist {

// Options, combined with |.
inline constexpr std::uint32_t kAll = 0;
inline constexpr std::uint32_t kOnScreenOnly = 1 << 0;
inline constexpr std::uint32_t kOnScreenAboveWindow = 1 << 1;
inline constexpr std::uint32_t kOnScreenBelowWindow = 1 << 2;
inline constexpr std::uint32_t kIncludingWindow = 1 << 3;
inline constexpr std::uint32_t kExcludeDesktopElements = 1 << 4;

inline constexpr std::uint32_t kNullWindow = 0;

// Keys of an information dictionary. Any of them may be missing or of another type.
inline constexpr const char* kNumber = "kCGWindowNumber";      // integer
inline constexpr const char* kOwnerPid = "kCGWindowOwnerPID";  // integer
inline constexpr const char* kOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kName = "kCGWindowName";                  // string, the window title
inline constexpr const char* kLayer = "kCGWindowLayer";                // integer
inline constexpr const char* kBounds = "kCGWindowBounds";              // {"X","Y","Width","Height"}
inline constexpr const char* kAlpha = "kCGWindowAlpha";                // real
inline constexpr const char* kIsOnScreen = "kCGWindowIsOnscreen";      // boolean
inline constexpr const char* kSharingState = "kCGWindowSharingState";  // integer

inline constexpr const char* kBoundsX = "X";
inline constexpr const char* kBoundsY = "Y";
inline constexpr const char* kBoundsWidth = "Width";
inline constexpr const char* kBoundsHeight = "Height";

}  // namespace windowlist

// The window list for the options, relative to a window (kNullWindow for none). Each entry is a
// dictionary. Absent when the window server gives no list.
std::optional<std::vector<PropertyValue>> copyWindowInfo(std::uint32_t options,
                                                         std::uint32_t relativeToWindow);

// The rectangle of a bounds dictionary: absent unless it is a dictionary whose "X", "Y",
// "Width" and "Height" are all numbers.
std::optional<DisplayRect> rectFromDictionary(const PropertyValue& dictionary);

}  // namespace platform
