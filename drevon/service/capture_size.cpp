#include "drevon/service/capture_size.h"

#include <algorithm>

namespace drevon {

PixelSize captureSize(const Rect& points, double longSidePixels, double largestScale) {
  const double scale =
      std::min(longSidePixels / std::max(points.width, points.height), largestScale);
  return PixelSize{std::max<std::int64_t>(1, static_cast<std::int64_t>(points.width * scale)),
                   std::max<std::int64_t>(1, static_cast<std::int64_t>(points.height * scale))};
}

}  // namespace drevon
