#include "platform/sim/windows/window_info.h"

#include "platform/window_list.h"

namespace platform::sim {

using namespace platform::windowlist;

std::vector<const Window*> selectWindows(const WorldState& state, std::uint32_t options,
                                         std::uint32_t relativeToWindow) {
  const bool above = options & kOnScreenAboveWindow;
  const bool below = options & kOnScreenBelowWindow;
  const bool including = options & kIncludingWindow;

  std::vector<const Window*> selected;
  if (above || below) {
    std::size_t relative = state.windows.size();
    if (relativeToWindow != kNullWindow) {
      relative = 0;
      while (relative < state.windows.size() && state.windows[relative].id != relativeToWindow) {
        ++relative;
      }
      if (relative == state.windows.size()) return selected;
    }
    for (std::size_t i = 0; i < state.windows.size(); ++i) {
      const Window& w = state.windows[i];
      const bool isRelative = relativeToWindow != kNullWindow && i == relative;
      const bool inFront = relativeToWindow == kNullWindow || i < relative;
      const bool behind = relativeToWindow == kNullWindow || i > relative;
      if (isRelative ? including : (w.onScreen && ((above && inFront) || (below && behind)))) {
        selected.push_back(&w);
      }
    }
  } else if (including) {
    if (const Window* w = state.window(relativeToWindow)) selected.push_back(w);
  } else {
    for (const Window& w : state.windows) selected.push_back(&w);
  }

  std::erase_if(selected, [&](const Window* w) {
    return ((options & kOnScreenOnly) && !w->onScreen) ||
           ((options & kExcludeDesktopElements) && w->layer < 0);
  });
  return selected;
}

PropertyValue windowInfo(const WorldState& state, const Window& w) {
  PropertyValue info = PropertyValue::object();
  info[kNumber] = w.id;
  info[kOwnerPid] = w.pid;
  if (const App* app = state.app(w.pid); app && app->name) info[kOwnerName] = *app->name;
  if (w.title) info[kName] = *w.title;
  info[kLayer] = w.layer;
  info[kBounds] = PropertyValue{{kBoundsX, w.bounds.x},
                                {kBoundsY, w.bounds.y},
                                {kBoundsWidth, w.bounds.width},
                                {kBoundsHeight, w.bounds.height}};
  info[kAlpha] = w.alpha;
  info[kIsOnScreen] = w.onScreen;
  info[kSharingState] = w.sharingState;
  for (const auto& [key, value] : w.info.items()) {
    if (value.is_null()) {
      info.erase(key);
    } else {
      info[key] = value;
    }
  }
  return info;
}

}  // namespace platform::sim
