#include "tamsel/overlays/screen_frame.h"

#include <cmath>

namespace tamsel {

namespace {

bool hasFiniteEdges(const platform::DisplayRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && std::isfinite(r.x + r.width) && std::isfinite(r.y + r.height);
}

}  // namespace

std::optional<platform::DisplayRect> screenFrame(const platform::DisplayRect& rect, double top) {
  const platform::DisplayRect frame{rect.x, top - rect.y - rect.height, rect.width, rect.height};
  if (!hasFiniteEdges(rect) || !hasFiniteEdges(frame)) return std::nullopt;
  return frame;
}

}  // namespace tamsel
