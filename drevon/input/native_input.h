#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "drevon/core/bounds.h"
#include "drevon/core/window.h"
#include "platform/accessibility.h"

// The native routes of "session.perform": input posted to the target process (clicks, drags,
// typing, keys, scrolling, the paste keys and text selection). Not built yet: every native
// action is refused.
//
// Thread-safety: runs on the operation queue, inside the action's keyboard protection.

namespace drevon {

class ClipboardPasteTransaction;
class HumanControlGuard;
class Session;
class SharedState;

// Performs the action (its type and object) on the bound window at the point, or on the element
// when the target was one. paste is the prepared clipboard transaction of a "paste" (null
// otherwise). Throws a Failure, a ClipboardPasteError or a HumanControlViolation.
void nativeInput(SharedState& state, const std::string& type, const common::Json& action,
                 const std::shared_ptr<Session>& session, const Window& window,
                 const std::optional<platform::AXElement>& element, Point point,
                 const std::shared_ptr<HumanControlGuard>& human, ClipboardPasteTransaction* paste);

}  // namespace drevon
