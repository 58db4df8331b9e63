#include "drevon/input/window_repair_decision.h"

namespace drevon {

WindowRepairDecision windowRepairDecision(std::int32_t victim,
                                          std::optional<std::int32_t> foreground,
                                          std::optional<std::uint32_t> saved,
                                          std::optional<std::uint32_t> current,
                                          std::optional<int> targetIndex,
                                          std::optional<int> savedIndex, bool identitiesValid) {
  if (foreground != victim || !identitiesValid) return WindowRepairDecision::handoff;
  if (!saved) return WindowRepairDecision::none;
  if (!current) return WindowRepairDecision::wait;
  if (current != saved) return WindowRepairDecision::handoff;
  if (!targetIndex || !savedIndex || *targetIndex < 0 || *savedIndex < 0 ||
      targetIndex == savedIndex) {
    return WindowRepairDecision::wait;
  }
  return *targetIndex < *savedIndex ? WindowRepairDecision::raiseSaved : WindowRepairDecision::none;
}

}  // namespace drevon
