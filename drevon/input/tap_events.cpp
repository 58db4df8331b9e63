#include "drevon/input/tap_events.h"

namespace drevon {

std::int64_t eventField(const platform::Event& event, std::uint32_t field) {
  return event.integerValueField(static_cast<platform::EventField>(field));
}

Point eventLocation(const platform::Event& event) {
  const platform::EventPoint location = event.location();
  return Point{location.x, location.y};
}

std::uint64_t eventTimestampNs(const platform::Event& event) { return event.timestamp(); }

std::optional<platform::EventTap> createProcessTap(pid_t pid, platform::EventMask mask,
                                                   platform::EventTapCallback callback,
                                                   void* userInfo) {
  return platform::createEventTapForPid(pid, platform::EventTapPlacement::tailAppend,
                                        platform::EventTapOptions::defaultTap, mask, callback,
                                        userInfo);
}

void postToProcess(pid_t pid, const platform::Event& event) {
  platform::postEventToPid(pid, event);
}

}  // namespace drevon
