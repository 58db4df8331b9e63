#pragma once

#include <optional>

#include "common/json.h"
#include "drevon/core/bounds.h"
#include "platform/accessibility.h"

// Action targets of "session.perform": {"kind":"element","snapshotId","elementId"}, an element
// of the session's current snapshot, or {"kind":"point","x","y"}, a point in window-local points
// from the bound window's top-left corner. Resolving one gives the element (for an element
// target) and the global screen point to act at.
//
// Thread-safety: runs on the operation queue; takes the session's lock only through its methods,
// never across an accessibility call.

namespace drevon {

class Session;
struct Window;

struct ResolvedTarget {
  std::optional<platform::AXElement> element;  // absent for a point target
  Point point;                                 // global display points
};

// Resolves the target against the bound window that the caller has just re-proved. An element
// must still belong to that window, have no secure element on its way up to it, and show a part
// of itself through the window and every scroll area around it; the point is that part's
// centre. Fails "invalid-request" for a malformed target, the reference refusals of
// Session::element(), "element-unavailable" when the element cannot be acted on, "timeout"
// "Element target validation timed out" after 2 s of uptime on the ancestor chain, "cancelled"
// "Session stopped"; axWindow() failures pass through.
ResolvedTarget resolve(const common::Json& target, Session& session, const Window& bound);

}  // namespace drevon
