#pragma once

#include <memory>
#include <optional>

#include "drevon/core/window.h"
#include "platform/accessibility.h"

// The proof that keys, a paste or a selection change land where the action means them to: on
// the application's own focused element, inside the bound window, enabled (and, for text,
// editable), with no secure element between it and the window.
//
// Thread-safety: runs on the operation queue; takes the session's lock only to read whether it
// was cancelled. Its accessibility calls may block up to 0.15 s each.

namespace drevon {

class Session;
class SharedState;

// The element that is to receive the input: the requested element when the application's focus
// allows it, or the application's focused element when none was requested. window is the bound
// window as recorded at the start of the action. typing: the input is text; revoke: a refusal
// stops the session first; preflight: the scope has not given the target focus yet.
// Fails "cancelled" "Session stopped", "target-unavailable" "Window moved or resized during the
// operation", "timeout" "Keyboard target validation timed out", "unsupported" "Keyboard target
// is no longer a permitted app-local focused element in the bound window"; the window re-proof's
// and match's failures pass through.
platform::AXElement requireKeyboardTarget(SharedState& state,
                                          const std::optional<platform::AXElement>& element,
                                          const std::shared_ptr<Session>& session,
                                          const Window& window, bool typing, bool revoke,
                                          bool preflight);

}  // namespace drevon
