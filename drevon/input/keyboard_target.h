#pragma once

#include <memory>

#include "platform/accessibility.h"

// The check that the element is where typed input of an action would land: an editable text
// element of the bound window that can take the keyboard focus. Not built yet: it refuses
// nothing, since no native route can type yet.
//
// Thread-safety: runs on the operation queue.

namespace drevon {

class Session;
class SharedState;

// Throws a Failure when the element cannot receive the action's keys. typing: the action types
// text; revoke: a refusal also drops the session's element references; preflight: only the
// static checks run.
void requireKeyboardTarget(SharedState& state, const std::shared_ptr<Session>& session,
                           const platform::AXElement& element, bool typing, bool revoke,
                           bool preflight);

}  // namespace drevon
