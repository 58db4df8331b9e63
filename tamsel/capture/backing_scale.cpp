#include "tamsel/capture/backing_scale.h"

#include <algorithm>

namespace tamsel {

namespace {

constexpr double kFallbackScale = 2.0;

double overlapArea(const platform::DisplayRect& a, const platform::DisplayRect& b) {
  const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return std::max(0.0, width) * std::max(0.0, height);
}

}  // namespace

double backingScale(const platform::DisplayRect& rect) {
  const std::optional<std::uint32_t> count = platform::activeDisplayCount();
  if (!count || *count == 0) return kFallbackScale;
  const std::optional<std::vector<platform::DisplayId>> displays =
      platform::activeDisplayList(*count);
  if (!displays) return kFallbackScale;
  double bestScale = kFallbackScale;
  double bestArea = 0;
  for (platform::DisplayId display : *displays) {
    const platform::DisplayRect bounds = platform::displayBounds(display);
    const double area = overlapArea(rect, bounds);
    if (area > bestArea && bounds.width > 0) {
      bestArea = area;
      bestScale = static_cast<double>(platform::displayPixelsWide(display)) / bounds.width;
    }
  }
  return std::max(bestScale, 1.0);
}

}  // namespace tamsel
