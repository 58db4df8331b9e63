#include "drevon/service/window_capture.h"

#include <algorithm>

namespace drevon {

const platform::capture::ShareableWindow* targetWindow(
    const platform::capture::ShareableContent& content, std::uint32_t windowId, pid_t pid) {
  const auto found = std::find_if(content.windows.begin(), content.windows.end(),
                                  [&](const platform::capture::ShareableWindow& w) {
                                    return w.windowID == windowId && w.owningApplication &&
                                           w.owningApplication->processID == pid;
                                  });
  return found == content.windows.end() ? nullptr : &*found;
}

PixelSize captureSize(const Rect& points, double longSidePixels, double largestScale) {
  const double scale =
      std::min(longSidePixels / std::max(points.width, points.height), largestScale);
  return PixelSize{std::max<std::int64_t>(1, static_cast<std::int64_t>(points.width * scale)),
                   std::max<std::int64_t>(1, static_cast<std::int64_t>(points.height * scale))};
}

}  // namespace drevon
