#include "tamsel/overlays/escape_physical_classifier.h"

#include <algorithm>
#include <iterator>

namespace tamsel {

namespace {

constexpr std::uint32_t keyDown = 10;
constexpr std::uint16_t escapeKeyCode = 53;
constexpr std::int64_t hidSystemState = 1;
// Command, Option, Control and Shift.
constexpr std::uint64_t escapeDisqualifyingFlags = 0x100000 | 0x80000 | 0x40000 | 0x20000;

}  // namespace

bool EscapePhysicalClassifier::isPhysicalInput(std::uint32_t type, std::int64_t sourceProcessID,
                                               std::int64_t sourceStateID,
                                               std::int64_t sourceUserData, bool armed) {
  return armed &&
         std::find(std::begin(kEscapeWatchedEventTypes), std::end(kEscapeWatchedEventTypes),
                   type) != std::end(kEscapeWatchedEventTypes) &&
         sourceProcessID == 0 && sourceStateID == hidSystemState && sourceUserData == 0;
}

bool EscapePhysicalClassifier::isPhysicalEscape(std::uint32_t type, std::uint16_t keyCode,
                                                std::uint64_t flags, std::int64_t sourceProcessID,
                                                std::int64_t sourceStateID,
                                                std::int64_t sourceUserData, bool armed) {
  return isPhysicalInput(type, sourceProcessID, sourceStateID, sourceUserData, armed) &&
         type == keyDown && keyCode == escapeKeyCode && (flags & escapeDisqualifyingFlags) == 0;
}

}  // namespace tamsel
