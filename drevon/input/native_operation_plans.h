#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "drevon/core/bounds.h"
#include "platform/event.h"

// What each native input operation reads from its action object before anything reaches the
// target: the button and count of a click, the timing of a drag, the wheels of a scroll, the
// chunks of a typed text and the key of a key press. A refused action never gets as far as
// changing the target's focus.
//
// Thread-safety: pure functions.

namespace drevon {

struct MouseButtonEvents {
  platform::MouseButton button = platform::MouseButton::left;
  platform::EventType press = platform::EventType::leftMouseDown;
  platform::EventType release = platform::EventType::leftMouseUp;
};

struct ClickPlan {
  MouseButtonEvents button;
  int count = 1;
};

struct DragPlan {
  int steps = 1;
  double intervalMs = 0;
};

struct ScrollPlan {
  std::int32_t wheel1 = 0;  // the vertical axis: deltaY
  std::int32_t wheel2 = 0;  // the horizontal axis: deltaX
};

struct KeyPlan {
  std::uint16_t keyCode = 0;
  platform::EventFlags flags = 0;
};

// "button" ("left" by default; "invalid-request" "Unknown mouse button") and "count" (1 to 3,
// default 1). Fails with the validators' messages.
ClickPlan planClick(const common::Json& action);

// "durationMs" (1 to 10000, default 300): one dragged event per whole 10 ms, at least one, spread
// evenly over the duration.
DragPlan planDrag(const common::Json& action);
// The point of the step-th of steps dragged events on the way from from to to.
Point dragPoint(Point from, Point to, int step, int steps);

// "deltaX" and "deltaY" (each -10000 to 10000, fractions dropped). Fails "invalid-request"
// "Invalid numeric field: deltaX" (or deltaY).
ScrollPlan planScroll(const common::Json& action);

// The text in consecutive pieces of at most 20 UTF-16 units, none holding half a surrogate pair.
std::vector<std::u16string> typingChunks(std::u16string_view text);
// "text" (at most 16384 units) in its chunks. Fails "invalid-request" "Text must not be empty".
std::vector<std::u16string> planType(const common::Json& action);

// "key" (a key name, or one ASCII character of the key table) and "modifiers" (at most four of
// "command", "control", "option", "shift"). Fails "unsupported" "Unsupported key; use type for
// Unicode text", "invalid-request" "Unsupported key modifier", and "unsupported" "Clipboard
// shortcuts require the separate guarded clipboard operation" for Command with C, V or X.
KeyPlan planKey(const common::Json& action);

}  // namespace drevon
