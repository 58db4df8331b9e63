#pragma once

// The check that refuses a target whose temporary local activation was never proved undone:
// input and "session.open" on a quarantined process wait until it was replaced, became the
// human's foreground, or is locally inactive.
//
// Thread-safety: any thread; takes the quarantine's lock, never across the foreground read.

namespace drevon {

class Session;
class SharedState;

// Fails "unsupported" "Process is quarantined after temporary focus cleanup failed" while the
// session's target is still unclean; clears an entry that no longer holds.
void requireCleanLocalFocus(SharedState& state, const Session& session);

}  // namespace drevon
