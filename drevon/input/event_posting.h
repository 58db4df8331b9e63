#pragma once

#include <cstdint>
#include <optional>

#include "drevon/core/bounds.h"
#include "drevon/core/window.h"
#include "platform/event.h"

// Posting agent input to the bound window's process: each event is stamped with the target's
// pid and window number, located in window-local coordinates when asked, given a fresh
// timestamp and posted to the target alone, under the session's lock and, for everything but a
// button or key release, after the session's keyboard protection authorised it.
//
// Thread-safety: the operation queue; takes the session's lock, and the protection's inside it.

namespace drevon {

class Session;

// Sets the event's timestamp to the uptime now, in nanoseconds.
void refreshProcessEventTimestamp(platform::Event& event);

// Posts the event to the session's target. release: a button or key release, which is still
// posted after the session was cancelled or the protection withdrew, and dropped silently when
// the target's identity changed. Fails "target-unavailable" "Process identity expired before
// input dispatch", "unsupported" "Window-local input is unavailable on this macOS version",
// "cancelled" "Session stopped", "unsupported" "Input lacks a scoped keyboard-protection lease"
// or with the protection's authorisation failure; nothing is posted then.
void post(platform::Event& event, Session& session, std::optional<Rect> localBounds, bool release,
          platform::EventFlags flags = 0);

// Builds a mouse event of the type at the screen point for the button with the click state
// count and posts it with the window's rect as local bounds (a release for types 2, 4, 26).
// Fails "internal" "Could not construct process-directed mouse event", or as post() does.
void mouse(platform::EventType type, Point point, Session& session, const Window& window,
           platform::MouseButton button, std::int64_t count);

}  // namespace drevon
