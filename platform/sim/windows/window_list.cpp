#include "platform/window_list.h"

#include "platform/sim/windows/window_info.h"
#include "platform/sim/world/world.h"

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

std::optional<DisplayRect> rectFromDictionary(const PropertyValue& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  double values[4];
  const char* keys[] = {windowlist::kBoundsX, windowlist::kBoundsY, windowlist::kBoundsWidth,
                        windowlist::kBoundsHeight};
  for (int i = 0; i < 4; ++i) {
    auto found = dictionary.find(keys[i]);
    if (found == dictionary.end() || !found->is_number()) return std::nullopt;
    values[i] = found->get<double>();
  }
  return DisplayRect{values[0], values[1], values[2], values[3]};
}

}  // namespace platform
