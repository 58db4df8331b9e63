#pragma once

#include "drevon/core/window_list.h"
#include "platform/accessibility.h"

// The re-proof of a session's binding that every operation makes before it touches the target,
// and the match of the bound window to exactly one accessibility window.
//
// Thread-safety: any thread; takes the session's lock only through its methods.

namespace drevon {

class Session;

// The bound window as the window server lists it now. Fails "cancelled" "Session stopped" for a
// cancelled session; otherwise, when the application terminated, its bundle changed, the pid's
// identity cannot be read or changed, or the window is no longer the pid's layer-0 window with
// sane bounds, cancels the session (it stays listed, no event) and fails "target-unavailable".
Window window(Session& session);

// The frame check after work on the target: window(session) again, which must still have the
// frame of bound. Fails as window() does, and "target-unavailable" "Window moved or resized
// during the operation" for another frame (the session stays open).
Window selfCheckWindow(Session& session, const Window& bound);

// The one accessibility window of the target that is the bound window: the one reporting its
// window number, else the one within 2 points of its frame (and with its title, when it has one)
// that reports no other number. Fails "permission-denied" without accessibility trust,
// "unsupported" with more than 100 windows, "target-unavailable" when enumeration fails or no
// single window matches. Never cancels the session.
platform::AXElement axWindow(const Session& session, const Window& bound);

}  // namespace drevon
