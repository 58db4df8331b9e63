#pragma once

// Some applications build their accessibility tree only once an assistive client asks for it
// through the application's "AXManualAccessibility" attribute. Observation turns it on, once per
// session, and only while the session still holds the very process and window it was bound to.
//
// Thread-safety: runs on the operation queue; holds no lock across a call to the application.

namespace drevon {

class Session;
struct Window;

// Sets the target application's "AXManualAccessibility" to true when it reads false and is
// settable; remembers in the session when it is (or was made) true. An application that has no
// such attribute is left alone. Fails "cancelled" "Session stopped", "target-unavailable" when
// the window moved (frame checks before and after the write) or the process identity changed
// before or during the write; window() failures pass through.
void prepareManualAccessibility(Session& session, const Window& bound);

}  // namespace drevon
