#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/sim/world/call_log.h"
#include "platform/sim/world/world_state.h"

// The accessibility behaviour of the applications' trees: which node an element names, and
// what its attributes answer. An attribute's answer comes from, in order: "errors" (that code),
// "attributes" (that value), the element's own keys (role, subrole, title, value, description,
// identifier, frame as AXPosition and AXSize, windowNumber as AXWindowNumber), its children
// (AXChildren, and for an application AXWindows: its children with role AXWindow), its parent
// (AXParent), its nearest ancestor with role AXWindow (AXWindow) and, for every element but the
// application, whether it is the app's focused element (AXFocused); anything else is
// unsupported.
//
// Thread-safety: functions of the state they are given; the caller holds the world's mutex.

namespace platform::sim {

struct AXNode {
  const App* app = nullptr;
  NodeIndex index = ElementTree::kRoot;  // the root for the application
  const ElementNode* node = nullptr;
};

// The node the app names as its focused element: {"element": id} under "AXFocusedUIElement" in
// its root's "attributes"; nothing without one, or when that id names no node of its tree.
std::optional<NodeIndex> focusedElement(const App& app);

// The element of the app's node (of that generation); the application element for the root.
AXElement elementOf(const App& app, NodeIndex index, std::uint64_t generation);

// The node the element names, or the error a message to it answers.
AXError locateElement(const WorldState& state, const AXElement::Handle& handle, AXNode& node);

// Names the element in the entry as the record and the hooks see it now: its scenario id (the
// root's for the application), else its place in the tree, else, once gone, the name it had.
// Remembers the name in the handle for that.
void nameElement(const WorldState& state, AXElement::Handle& handle, MessageEntry& entry);

// The attribute's answer.
AXError attributeValue(const WorldState& state, const AXNode& node, std::string_view attribute,
                       AXValue& value);

// Seconds of simulated time the application takes to answer a read of the attribute (of
// several attributes named joined by commas: the sum of theirs).
double attributeDelay(const AXNode& node, std::string_view attribute);

// What a multiple-attribute read of the node answers for the whole message: the code
// errors["AXMultipleAttributeValues"] gives, else success.
AXError multipleReadError(const AXNode& node);
// Whether "nullInMultiple" names the attribute: a multiple-attribute read leaves it null.
bool nullInMultipleRead(const AXNode& node, std::string_view attribute);

// Whether the attribute can be set: named in "settable". Answers the attribute's "errors" code
// when it has one.
AXError attributeSettable(const AXNode& node, std::string_view attribute, bool& settable);

// The node's "actions", or the code errors["AXActionNames"] gives.
AXError actionNames(const AXNode& node, std::vector<std::string>& names);

// The scenario form of a value; nothing for an element without a scenario id.
std::optional<Json> attributeJson(const WorldState& state, const AXValue& value);

// Performs the action on the node: its "errors" code for the action when it has one, else
// kAXErrorActionUnsupported unless "actions" names it. On success reaction holds the commands
// that "reactions" gives the action (none: empty).
AXError performElementAction(const AXNode& node, std::string_view action,
                             std::vector<Json>& reaction);

// The window an AXWindow node stands for ("windowNumber") comes in front of every other window,
// as a raised window does; nothing for another node.
void raiseWindowElement(WorldState& state, const AXNode& node);

// Writes the attribute into the node (REQUIRES: node came from state).
AXError writeAttribute(WorldState& state, const AXNode& node, std::string_view attribute,
                       const AXValue& value);

}  // namespace platform::sim
