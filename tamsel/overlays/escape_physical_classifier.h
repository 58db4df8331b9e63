#pragma once

#include <cstdint>

// Which input the Escape monitor reports: events that come from the hardware itself, never
// those a program posts, and among them the kill switch, a bare Escape press.

namespace tamsel {

struct EscapePhysicalClassifier {
  EscapePhysicalClassifier() = delete;

  // Armed, one of the watched types (key down, modifier change, a mouse-button press, a scroll)
  // and untouched by any program: no source process, the HID system's source state, no user data.
  static bool isPhysicalInput(std::uint32_t type, std::int64_t sourceProcessID,
                              std::int64_t sourceStateID, std::int64_t sourceUserData, bool armed);

  // Physical input that is an Escape key press without Command, Option, Control or Shift (Caps
  // Lock, Function and the numeric pad do not count). Auto-repeat is not looked at.
  static bool isPhysicalEscape(std::uint32_t type, std::uint16_t keyCode, std::uint64_t flags,
                               std::int64_t sourceProcessID, std::int64_t sourceStateID,
                               std::int64_t sourceUserData, bool armed);
};

// The event types the monitor watches, in the order of its mask.
inline constexpr std::uint32_t kEscapeWatchedEventTypes[] = {10, 12, 1, 3, 25, 22};

}  // namespace tamsel
