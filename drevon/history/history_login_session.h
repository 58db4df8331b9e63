#pragma once

// Whether the user's login session lets the history read: its dictionary is readable, the screen
// is not locked and the session is on the console (a missing or non-boolean entry does not
// refuse).
//
// Thread-safety: may be called from any thread.

namespace drevon {

bool historySessionAdmits();

}  // namespace drevon
