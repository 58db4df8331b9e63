#pragma once

#include <nlohmann/json.hpp>

#include "platform/sim/input/event_data.h"
#include "platform/sim/world/world_state.h"

// How an application's own model takes a key press with text and a mouse press that reached it:
// the text goes into its focused text element at the selection, and the press hits the element
// under the point. Called for events that passed the application's taps.
//
// Thread-safety: none; runs under the world's lock.

namespace platform::sim {

// A key-down carrying a Unicode string: inserted into the app's focused element (its
// "AXFocusedUIElement" attribute) when that is a text element, replacing the selected range
// ("AXSelectedTextRange", UTF-16 units; the end of the value without one); the caret then
// follows the text. Nothing for other events or without such an element.
void insertTypedText(App& app, const EventData& event);

// The text goes into the app's focused text element as a key-down's string does; false (and
// nothing changed) without such an element.
bool insertText(App& app, const std::u16string& text);

// A mouse press (types 1, 3, 25): the deepest element of the app whose frame holds the point,
// within the window the event names (field 51) when the tree has it; a left press on a text
// element makes it the app's focused element, unless the app's localFocus says it does not.
// Returns the record entry's fields {"pid", "element" (scenario id, null for one without, or
// when nothing is there), "type", "clickState"}; null for any other event.
Json hitElement(App& app, const EventData& event);

}  // namespace platform::sim
