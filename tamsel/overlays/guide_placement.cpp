#include "tamsel/overlays/guide_placement.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/window_list.h"
#include "tamsel/overlays/screen_frame.h"

namespace tamsel {

namespace {

namespace keys = platform::windowlist;
using platform::DisplayRect;
using platform::PropertyValue;

std::string ownerOf(const PropertyValue& entry) {
  auto found = entry.find(keys::kOwnerName);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t layerOf(const PropertyValue& entry) {
  auto found = entry.find(keys::kLayer);
  return found != entry.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

double boundsValue(const PropertyValue& bounds, const char* key) {
  auto found = bounds.find(key);
  return found != bounds.end() && found->is_number() ? found->get<double>() : 0;
}

// The top edge of the primary display in screen coordinates: the screen at the origin, else the
// main screen (the first), else the window's own bottom in window-list coordinates.
double primaryTop(const std::vector<platform::Screen>& screens, const DisplayRect& r) {
  for (const platform::Screen& screen : screens) {
    if (screen.frame.x == 0 && screen.frame.y == 0) return screen.frame.y + screen.frame.height;
  }
  if (!screens.empty()) return screens.front().frame.y + screens.front().frame.height;
  return r.y + r.height;
}

bool intersects(const DisplayRect& a, const DisplayRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height && a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0;
}

}  // namespace

std::optional<DisplayRect> settingsFrameIn(const std::optional<std::vector<PropertyValue>>& list,
                                           const std::vector<platform::Screen>& screens) {
  if (!list) return std::nullopt;
  std::optional<DisplayRect> best;
  double bestArea = 0;
  for (const PropertyValue& entry : *list) {
    if (!entry.is_object()) continue;
    const std::string owner = ownerOf(entry);
    if (owner != "System Settings" && owner != "System Preferences") continue;
    if (layerOf(entry) != 0) continue;
    auto boundsIt = entry.find(keys::kBounds);
    const PropertyValue bounds =
        boundsIt != entry.end() && boundsIt->is_object() ? *boundsIt : PropertyValue::object();
    const DisplayRect r{boundsValue(bounds, keys::kBoundsX), boundsValue(bounds, keys::kBoundsY),
                        boundsValue(bounds, keys::kBoundsWidth),
                        boundsValue(bounds, keys::kBoundsHeight)};
    if (r.width < 480 || r.height < 360) continue;
    const std::optional<DisplayRect> frame = screenFrame(r, primaryTop(screens, r));
    if (!frame) continue;
    const double area = r.width * r.height;
    if (area <= bestArea) continue;
    bestArea = area;
    best = frame;
  }
  return best;
}

DisplayRect attachedFrame(const DisplayRect& s, PanelSize p,
                          const std::vector<platform::Screen>& screens) {
  const double sidebar = std::min(280.0, std::max(200.0, std::floor(s.width * 0.34)));
  double x = s.x + sidebar + std::max(p.width, s.width - sidebar) * 0.5 - p.width * 0.5;
  double y = s.y - p.height + 28;
  const platform::Screen* screen = nullptr;
  for (const platform::Screen& candidate : screens) {
    if (intersects(candidate.frame, s)) {
      screen = &candidate;
      break;
    }
  }
  if (screen == nullptr && !screens.empty()) screen = &screens.front();
  if (screen != nullptr) {
    const DisplayRect& v = screen->visibleFrame;
    x = std::min(std::max(x, v.x + 12), v.x + v.width - p.width - 12);
    y = std::min(std::max(y, v.y + 8), s.y - 8);
  }
  return DisplayRect{x, y, p.width, p.height};
}

}  // namespace tamsel
