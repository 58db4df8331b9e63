#include "drevon/service/ax_rect.h"

#include <cmath>

namespace drevon {

namespace {

// Frames beyond these are an application's garbage, not a place on any display.
constexpr double kMaxCoordinate = 100000;

bool sane(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::abs(r.x) <= kMaxCoordinate &&
         std::abs(r.y) <= kMaxCoordinate && r.width > 0 && r.width <= kMaxCoordinate &&
         r.height > 0 && r.height <= kMaxCoordinate;
}

}  // namespace

std::optional<Rect> axRect(const platform::AXElement& element) {
  platform::AXValue position;
  platform::AXValue size;
  if (platform::copyAttributeValue(element, platform::kAXPositionAttribute, position) !=
          platform::kAXErrorSuccess ||
      platform::copyAttributeValue(element, platform::kAXSizeAttribute, size) !=
          platform::kAXErrorSuccess) {
    return std::nullopt;
  }
  const auto* point = std::get_if<platform::AXPoint>(&position.value);
  const auto* extent = std::get_if<platform::AXSize>(&size.value);
  if (!point || !extent) return std::nullopt;
  const Rect rect{point->x, point->y, extent->width, extent->height};
  if (!sane(rect)) return std::nullopt;
  return rect;
}

}  // namespace drevon
