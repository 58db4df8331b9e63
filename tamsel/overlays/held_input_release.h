#pragma once

#include "common/json.h"

// Makes sure that, in the system's view, no mouse button and no modifier key stays held: a
// button-up for each of the three buttons at the pointer, then a modifier change with no flags,
// posted at the HID level, all or nothing.
//
// Thread-safety: main thread; keeps no state between calls.

namespace tamsel {

// The "release-held-input" event: "released" true with the four "details" when all four events
// were made and posted; else "released" false with the "reason" ("mouse_event_create_failed" or
// "flags_event_create_failed"), and nothing was posted. Never throws.
common::Json releaseHeldInputEvents();

}  // namespace tamsel
