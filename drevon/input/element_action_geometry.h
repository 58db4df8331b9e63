#pragma once

#include <optional>
#include <vector>

#include "drevon/core/bounds.h"

// Where an action on an element lands: the centre of the part of the element that is visible
// through its window and every scroll area around it.
//
// Thread-safety: pure.

namespace drevon {

struct ElementActionGeometry {
  // The centre of the intersection of the element's frame with the window's frame and then with
  // each scroll area's frame, all in global points. Absent when any frame is unusable (not
  // finite, or without a positive width and height) or the intersection has no area.
  static std::optional<Point> point(const Rect& element, const Rect& window,
                                    const std::vector<Rect>& scrollAreas);
};

}  // namespace drevon
