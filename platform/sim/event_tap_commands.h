#pragma once

#include <cstdint>
#include <optional>

#include "platform/event_tap.h"
#include "platform/sim/event_tap_state.h"

// The control commands that reach the session's event taps: one human input event, and the
// system disabling taps.

namespace platform::sim {

struct HumanCommand {
  TapEvent event;
};

struct DisableEventTapsCommand {
  EventType notice = EventType::tapDisabledByTimeout;
  std::optional<std::int64_t> tap;  // absent: every enabled tap
};

}  // namespace platform::sim
