#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/event.h"
#include "platform/sim/input/event_data.h"
#include "platform/sim/input/event_tap_commands.h"
#include "platform/sim/world/call_log.h"
#include "platform/sim/world/world_state.h"

// How input enters the world: a human's event at the hardware, another program's synthetic
// event, and this program's posts into the stream. Each runs under the world's lock.

namespace platform::sim {

// Fills in what the command left to the world (location, flags, addressee, source fields,
// timestamp), moves the pointer for mouse events, counts a human event at the HID level and
// sends the event through the session's taps and those of its addressee.
void applyInput(WorldState& s, const InputCommand& command);

// A post at the HID level changes what is held; mouse events move the pointer. The event
// then passes the session's taps, never counted.
void postIntoStream(WorldState& s, EventTapLocation location, EventData event);

// An event that went past every active tap on its way reaches its application: one posted to
// a process reaches that application's own model; any other is seen by the global monitors,
// and a key-down that did not come from this program also by the model of its addressee.
void eventArrives(WorldState& s, CallLog& log, const EventData& event,
                  std::optional<pid_t> postedTo);

// The scroll fields of an event: axis 1 vertical, axis 2 horizontal, as line, fixed-point and
// point deltas.
void setScrollDeltas(EventData& event, double vertical, double horizontal);

}  // namespace platform::sim
