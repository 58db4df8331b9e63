#pragma once

// The check that refuses a target whose temporary local activation was never proved undone:
// input and "session.open" on a quarantined process wait until it was replaced, became the
// human's foreground, or is locally inactive.
//
// Thread-safety: runs on the operation queue, which owns the quarantine.

namespace drevon {

class Service;
class Session;

// Fails "unsupported" "Process is quarantined after temporary focus cleanup failed" while the
// session's target is still unclean; clears an entry that no longer holds.
void requireCleanLocalFocus(Service& service, const Session& session);

}  // namespace drevon
