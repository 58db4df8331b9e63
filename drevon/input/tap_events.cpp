#include "drevon/input/tap_events.h"

#include <limits>

namespace drevon {

std::int64_t eventField(const platform::Event& event, std::uint32_t field) {
  return event.integerValueField(static_cast<platform::EventField>(field));
}

Point eventLocation(const platform::Event& /*event*/) {
  return Point{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
}

std::uint64_t eventTimestampNs(const platform::Event& /*event*/) { return 0; }

std::optional<platform::EventTap> createProcessTap(pid_t /*pid*/, platform::EventMask mask,
                                                   platform::EventTapCallback callback,
                                                   void* userInfo) {
  return platform::createEventTap(platform::EventTapLocation::session,
                                  platform::EventTapPlacement::tailAppend,
                                  platform::EventTapOptions::defaultTap, mask, callback, userInfo);
}

void postToProcess(pid_t /*pid*/, const platform::Event& /*event*/) {}

}  // namespace drevon
