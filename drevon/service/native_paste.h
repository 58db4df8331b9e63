#pragma once

#include <functional>
#include <memory>

#include "drevon/core/window.h"
#include "platform/accessibility.h"

// A "paste" on a real element: the prepared clipboard transaction is installed only once the
// target is proved to hold the keyboard, Command-V goes to the target alone, the wait ends when
// the target's reads and visible changes have settled, and the user's clipboard is given back
// whatever happened.
//
// Thread-safety: the operation queue, inside the action's keyboard protection and its begun
// local input scope.

namespace drevon {

class ClipboardPasteTransaction;
class LocalInputScope;
class Service;
class Session;

// Proves the keyboard target and makes the key pair; nothing reaches the target. The body runs
// the paste in the scope. Fails "invalid-request" "Paste requires a prepared element
// transaction", "internal" "Could not create paste key pair", or as requireKeyboardTarget().
// The body fails "unsupported" "Paste target lost app-local focus" (the session stopped), with
// a ClipboardPasteError of the transaction (its finish() failure before any other), or with the
// checks' and the posting's failures.
std::function<void(LocalInputScope&)> preparePaste(
    Service& service, const std::shared_ptr<Session>& session, const Window& window,
    const std::optional<platform::AXElement>& element, ClipboardPasteTransaction* transaction);

}  // namespace drevon
