#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/property_value.h"

// Which process and window a human's input was aimed at.

namespace tamsel {

struct PhysicalTarget {
  std::optional<std::int32_t> pid;
  std::optional<std::uint32_t> windowID;
  bool operator==(const PhysicalTarget&) const = default;
};

// For a pointer event at (x, y): the owner and number of the frontmost entry of the on-screen
// list (front to back) that is at layer 0, has an owner pid above 0, a number and bounds, and
// whose bounds hold the point (minimum edges inside, maximum edges outside). Both absent when no
// entry does or there is no list.
PhysicalTarget windowUnderPointer(const std::optional<std::vector<platform::PropertyValue>>& list,
                                  double x, double y);

}  // namespace tamsel
