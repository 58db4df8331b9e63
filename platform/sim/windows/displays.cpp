#include "platform/displays.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

const sim::Display* find(const sim::WorldState& s, DisplayId id) {
  for (const sim::Display& d : s.displays) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

DisplayRect rectOf(const sim::Rect& r) { return {r.x, r.y, r.width, r.height}; }

std::size_t pixelsWide(const sim::Display& d) {
  if (d.pixelsWide) return *d.pixelsWide;
  return static_cast<std::size_t>(std::lround(d.bounds.width * d.scale));
}

}  // namespace

std::optional<std::uint32_t> activeDisplayCount() {
  return sim::World::shared().perform(
      {"activeDisplayCount"}, [](sim::WorldState& s, sim::Json&) -> std::optional<std::uint32_t> {
        if (!s.displayListAvailable) return std::nullopt;
        return static_cast<std::uint32_t>(s.displays.size());
      });
}

std::optional<std::vector<DisplayId>> activeDisplayList(std::uint32_t maxDisplays) {
  return sim::World::shared().perform(
      {"activeDisplayList", sim::Json{{"max", maxDisplays}}},
      [&](sim::WorldState& s, sim::Json&) -> std::optional<std::vector<DisplayId>> {
        if (!s.displayListAvailable) return std::nullopt;
        std::vector<DisplayId> ids;
        for (const sim::Display& d : s.displays) {
          if (ids.size() == maxDisplays) break;
          ids.push_back(d.id);
        }
        return ids;
      });
}

DisplayRect displayBounds(DisplayId display) {
  return sim::World::shared().perform(
      {"displayBounds", sim::Json{{"display", display}}, {}, {}, false},
      [&](sim::WorldState& s, sim::Json&) {
        const sim::Display* d = find(s, display);
        return d ? rectOf(d->bounds) : DisplayRect{};
      });
}

std::size_t displayPixelsWide(DisplayId display) {
  return sim::World::shared().perform(
      {"displayPixelsWide", sim::Json{{"display", display}}, {}, {}, false},
      [&](sim::WorldState& s, sim::Json&) -> std::size_t {
        const sim::Display* d = find(s, display);
        return d ? pixelsWide(*d) : 0;
      });
}

namespace {

// The menu bar's height on every display, as with separate Spaces per display.
constexpr double kMenuBarHeight = 25;

// The main display holds the origin; the layer's y axis is flipped about its height.
std::vector<Screen> screensOf(const sim::WorldState& s) {
  const sim::Display* main = nullptr;
  for (const sim::Display& d : s.displays) {
    if (d.bounds.x == 0 && d.bounds.y == 0) main = &d;
  }
  if (main == nullptr && !s.displays.empty()) main = &s.displays.front();
  std::vector<Screen> list;
  for (const sim::Display& d : s.displays) {
    Screen entry;
    const auto flipped = [&](const sim::Rect& r) {
      return DisplayRect{r.x, main->bounds.height - (r.y + r.height), r.width, r.height};
    };
    entry.frame = flipped(d.bounds);
    entry.visibleFrame = flipped(
        d.visibleBounds.value_or(sim::Rect{d.bounds.x, d.bounds.y + kMenuBarHeight, d.bounds.width,
                                           std::max(0.0, d.bounds.height - kMenuBarHeight)}));
    entry.backingScaleFactor = d.scale;
    const sim::Json number = d.screenNumber.value_or(sim::Json(d.id));
    if (!number.is_null()) entry.deviceDescription[screen::kScreenNumber] = number;
    list.push_back(std::move(entry));
  }
  return list;
}

bool holds(const sim::Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

std::vector<Screen> screens() {
  sim::requireMainThread("screens");
  return sim::World::shared().perform({"screens"},
                                      [](sim::WorldState& s, sim::Json&) { return screensOf(s); });
}

std::optional<Screen> mainScreen() {
  sim::requireMainThread("mainScreen");
  return sim::World::shared().perform(
      {"mainScreen"}, [](sim::WorldState& s, sim::Json&) -> std::optional<Screen> {
        std::vector<Screen> list = screensOf(s);
        if (list.empty()) return std::nullopt;
        // The key window: the front window of the application with keyboard focus.
        for (const sim::Window& w : s.windows) {
          if (!w.onScreen || w.layer != 0 || w.pid != s.foreground.keyFocusPid) continue;
          for (std::size_t i = 0; i < s.displays.size(); ++i) {
            if (holds(s.displays[i].bounds, w.bounds.x, w.bounds.y)) return list[i];
          }
          break;
        }
        return list.front();
      });
}

}  // namespace platform
