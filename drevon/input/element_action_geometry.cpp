#include "drevon/input/element_action_geometry.h"

#include <algorithm>
#include <cmath>

namespace drevon {

namespace {

bool usable(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

// The overlap of two usable rectangles; a zero or negative size when they do not overlap.
Rect intersection(const Rect& a, const Rect& b) {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace

std::optional<Point> ElementActionGeometry::point(const Rect& element, const Rect& window,
                                                  const std::vector<Rect>& scrollAreas) {
  if (!usable(element) || !usable(window) ||
      !std::all_of(scrollAreas.begin(), scrollAreas.end(), usable)) {
    return std::nullopt;
  }
  Rect visible = intersection(element, window);
  for (const Rect& area : scrollAreas) {
    if (!usable(visible)) return std::nullopt;
    visible = intersection(visible, area);
  }
  if (!usable(visible)) return std::nullopt;
  return Point{visible.x + visible.width / 2, visible.y + visible.height / 2};
}

}  // namespace drevon
