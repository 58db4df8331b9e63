#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "drevon/core/bounds.h"
#include "drevon/core/window.h"
#include "platform/accessibility.h"

// The native routes of "session.perform": clicks, drags, scrolling, typing and key presses
// posted to the target process alone, inside a local input scope that gives the background
// target app-local focus for the operation and takes it away afterwards. Each operation reads
// and prepares everything it needs before the scope opens, so a refused one never touches the
// target's focus. The paste keys and text selection are not built yet and are refused.
//
// Thread-safety: runs on the operation queue, inside the action's keyboard protection; its
// sleeps block the queue.

namespace drevon {

class ClipboardPasteTransaction;
class HumanControlGuard;
class Service;
class Session;

// Performs the action (its type and object) on the bound window at the point (global display
// points), or on the element when the target was one. paste is the prepared clipboard
// transaction of a "paste" (null otherwise). Throws a Failure, a ClipboardPasteError or a
// HumanControlViolation.
void nativeInput(Service& service, const std::string& type, const common::Json& action,
                 const std::shared_ptr<Session>& session, const Window& window,
                 const std::optional<platform::AXElement>& element, Point point,
                 const std::shared_ptr<HumanControlGuard>& human, ClipboardPasteTransaction* paste);

}  // namespace drevon
