#include "drevon/service/ax_rect.h"

namespace drevon {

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
  return Rect{point->x, point->y, extent->width, extent->height};
}

}  // namespace drevon
