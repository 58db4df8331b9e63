#include "platform/window_list.h"

#include "platform/sim/window_info.h"
#include "platform/sim/world.h"

namespace platform {

std::optional<std::vector<PropertyValue>> copyWindowInfo(std::uint32_t options,
                                                         std::uint32_t relativeToWindow) {
  return sim::World::shared().perform(
      {"copyWindowInfo", sim::Json{{"options", options}, {"relativeToWindow", relativeToWindow}}},
      [&](sim::WorldState& s, sim::Json&) -> std::optional<std::vector<PropertyValue>> {
        if (!s.windowListAvailable) return std::nullopt;
        std::vector<PropertyValue> list;
        for (const sim::Window* w : sim::selectWindows(s, options, relativeToWindow)) {
          list.push_back(sim::windowInfo(s, *w));
        }
        return list;
      });
}

}  // namespace platform
