#pragma once

#include <memory>

#include "platform/event.h"
#include "platform/sim/input/event_data.h"

// The system's side of an Event handle.

namespace platform {

struct Event::Data {
  sim::EventData event;
};

namespace sim {

// A new handle to a copy of the event.
inline Event eventHandle(const EventData& event) {
  return Event(std::make_shared<Event::Data>(Event::Data{event}));
}

inline const EventData& eventDataOf(const Event& event) { return event.data()->event; }

}  // namespace sim
}  // namespace platform
