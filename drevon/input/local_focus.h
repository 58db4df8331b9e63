#pragma once

#include <sys/types.h>

#include <optional>

// Whether an application is locally frontmost ("AXFrontmost"), and the check that refuses a
// target whose temporary local activation was never proved undone: input and "session.open" on
// a quarantined process wait until it was replaced, became the human's foreground, or is locally
// inactive.
//
// Thread-safety: any thread; the check takes the quarantine's lock, never across a platform
// call.

namespace drevon {

class Session;
class SharedState;

// The application's "AXFrontmost" (read with a 0.15 s messaging time-out); absent when it cannot
// be read or is not a boolean.
std::optional<bool> appLocalFocusState(pid_t pid);

// Fails "unsupported" "Process is quarantined after temporary focus cleanup failed" while the
// session's target is still unclean; clears an entry that no longer holds.
void requireCleanLocalFocus(SharedState& state, const Session& session);

}  // namespace drevon
