#pragma once

#include <memory>

#include "common/json.h"
#include "drevon/core/window.h"
#include "platform/accessibility.h"

// A "selectText" action on a real element: the selection steps read the element's value, give
// it focus (the scope's background activation comes only here, once the occurrence is known),
// prove it again and write "AXSelectedTextRange" under the session's lock, after the keyboard
// protection authorised it.
//
// Thread-safety: the operation queue, inside the action's keyboard protection and its local
// input scope.

namespace drevon {

class LocalInputScope;
class Service;
class Session;
struct SelectTextAction;

// Runs the selection in the scope, which has not begun yet. Fails "element-unavailable"
// "Selection text is missing or ambiguous", "stale-snapshot" "Selection text changed before
// mutation; observe again", or with the failures of its steps (see the definition).
void selectText(Service& service, const SelectTextAction& selection, const common::Json& action,
                const std::shared_ptr<Session>& session, const Window& window,
                const platform::AXElement& element, LocalInputScope& scope);

}  // namespace drevon
