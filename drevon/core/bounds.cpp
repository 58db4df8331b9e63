#include "drevon/core/bounds.h"

#include <algorithm>
#include <cmath>

namespace drevon {

common::Json boundsJSON(const Rect& rect) {
  // A rectangle with a negative size still reports its minimum corner and a positive size.
  return common::Json{{"x", std::min(rect.x, rect.x + rect.width)},
                      {"y", std::min(rect.y, rect.y + rect.height)},
                      {"width", std::abs(rect.width)},
                      {"height", std::abs(rect.height)}};
}

}  // namespace drevon
