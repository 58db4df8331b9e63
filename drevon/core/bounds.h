#pragma once

#include "common/json.h"

// Points and rectangles in global display coordinates (points, origin at the top-left of the
// primary display, y downwards) and their wire form.
//
// Thread-safety: plain values and pure functions.

namespace drevon {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

// {"x": minimum x, "y": minimum y, "width", "height"}.
common::Json boundsJSON(const Rect& rect);

}  // namespace drevon
