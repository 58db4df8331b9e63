#pragma once

#include <sys/types.h>

#include "platform/sim/event_data.h"
#include "platform/sim/world_state.h"

// What an application does with an event posted to its process once the event has passed that
// process's taps: its own model reacting, as a real application would. One reaction per kind of
// event; an event of a kind without one changes nothing. Each app's reactions follow its
// scenario keys (see docs/simulated-desktop.md, "Posted events and the application's model").
//
// Thread-safety: called with the world's lock held (World guards the state).

namespace platform::sim {

// The application of pid receives the event; nothing happens when no running app has the pid.
void applicationReceives(WorldState& s, pid_t pid, const EventData& event);

}  // namespace platform::sim
