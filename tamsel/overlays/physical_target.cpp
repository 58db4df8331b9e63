#include "tamsel/overlays/physical_target.h"

#include "platform/window_list.h"
#include "tamsel/capture/window_list.h"

namespace tamsel {

PhysicalTarget windowUnderPointer(const std::optional<std::vector<platform::PropertyValue>>& list,
                                  double x, double y) {
  namespace keys = platform::windowlist;
  if (!list) return {};
  for (const platform::PropertyValue& info : *list) {
    if (int32At(info, keys::kLayer) != 0) continue;
    const std::optional<std::int32_t> pid = int32At(info, keys::kOwnerPid);
    if (!pid || *pid <= 0) continue;
    const std::optional<std::uint32_t> windowID = uint32At(info, keys::kNumber);
    if (!windowID) continue;
    auto bounds = info.find(keys::kBounds);
    if (bounds == info.end()) continue;
    const std::optional<platform::DisplayRect> rect = platform::rectFromDictionary(*bounds);
    if (!rect) continue;
    if (x >= rect->x && x < rect->x + rect->width && y >= rect->y && y < rect->y + rect->height) {
      return {pid, windowID};
    }
  }
  return {};
}

}  // namespace tamsel
