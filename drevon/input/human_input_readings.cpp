#include "drevon/input/human_input_readings.h"

#include "platform/event.h"

namespace drevon {

std::uint64_t hidCounterSum(std::span<const std::uint32_t> types) {
  std::uint64_t sum = 0;
  for (std::uint32_t type : types) {
    sum += platform::eventSourceCounterForEventType(platform::EventSourceStateId::hidSystemState,
                                                    static_cast<platform::EventType>(type));
  }
  return sum;
}

std::optional<Point> currentCursor() {
  const std::optional<platform::Event> event = platform::createEvent();
  if (!event) return std::nullopt;
  const platform::EventPoint location = event->location();
  return Point{location.x, location.y};
}

}  // namespace drevon
