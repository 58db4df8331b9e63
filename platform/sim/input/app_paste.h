#pragma once

#include "platform/queue.h"
#include "platform/sim/input/event_data.h"
#include "platform/sim/world/world_state.h"

// An application taking Command-V: some time after the key it reads the general pasteboard, as
// another application's paste does (its reads are "pasteboardRead" in the record, promised data
// is asked of its provider), and puts the plain text it got into its focused text element at the
// selection, as typed text goes.
//
// Thread-safety: called under the world's lock; the read runs later on the desktop's own queue
// ("simdesk.app.paste"), with the world unlocked.

namespace platform::sim {

// The applications' own queue for their reads ("simdesk.app.paste"): their thread, not the
// program's. Made by platform::initialize(), so that a Command-V never needs a new thread; throws
// std::system_error when a first call cannot start its thread.
Queue& appPasteQueue();

// True for a key-down of the V key (key code 9) with the command flag.
bool isCommandV(const EventData& event);

// Schedules the app's read of the types its "paste" names, "delay" seconds of platform time from
// now; nothing when it names none.
void schedulePaste(const App& app);

}  // namespace platform::sim
