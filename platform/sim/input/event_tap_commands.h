#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/event_tap.h"
#include "platform/sim/input/event_data.h"

// The control commands that reach the session's event stream: one input event a human makes at
// the hardware or another program posts, and the system disabling taps.

namespace platform::sim {

struct InputCommand {
  enum class Origin { human, synthetic };
  Origin origin = Origin::human;
  // The event's own fields as given; what is not given is filled in from the world it meets.
  EventData event;
  bool located = false;                 // "x" and "y" given
  bool flagsGiven = false;              // "flags" given
  std::optional<pid_t> pid;             // the process it is addressed to
  std::optional<std::uint32_t> window;  // the window it is addressed to
};

struct DisableEventTapsCommand {
  EventType notice = EventType::tapDisabledByTimeout;
  std::optional<std::int64_t> tap;  // absent: every enabled tap
};

}  // namespace platform::sim
