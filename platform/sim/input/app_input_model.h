#pragma once

#include <sys/types.h>

#include "platform/sim/input/event_data.h"
#include "platform/sim/world/call_log.h"
#include "platform/sim/world/world_state.h"

// What an application does with an event posted to its process once the event has passed that
// process's taps: its own model reacting, as a real application would. One reaction per kind of
// event; an event of a kind without one changes nothing. Each app's reactions follow its
// scenario keys (see docs/simulated-desktop.md, "Posted events and the application's model").
// Also the window server's activation of an app, which sends such events itself.
//
// Thread-safety: called with the world's lock held (World guards the state).

namespace platform::sim {

// The application of pid receives the event; nothing happens when no running app has the pid.
// What the app makes of it that the record shows goes to log.
void applicationReceives(WorldState& s, CallLog& log, pid_t pid, const EventData& event);

// The window server makes the app the active one: the foreground and the key focus move to it;
// it is told it was activated and the app that was in front that it was deactivated (appKitDefined
// events, subtype 1 and 2), each through its own process's taps to its model.
void activateApplication(WorldState& s, CallLog& log, pid_t pid);

}  // namespace platform::sim
