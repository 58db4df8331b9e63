#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/sim/world_state.h"

// The accessibility behaviour of the applications' trees: which node an element names, and
// what its attributes answer. An attribute's answer comes from, in order: "errors" (that code),
// "attributes" (that value), the element's own keys (role, subrole, title, value, description,
// identifier, frame as AXPosition and AXSize, windowNumber as AXWindowNumber), its children
// (AXChildren, and for an application AXWindows: its children with role AXWindow), its parent
// (AXParent) and its nearest ancestor with role AXWindow (AXWindow); anything else is
// unsupported.
//
// Thread-safety: pure functions of the state they are given.

namespace platform::sim {

struct AXNode {
  const App* app = nullptr;
  std::string pointer;  // inside app->ui; "" for the application
  const Json* node = nullptr;
};

// The node the element names, or the error a message to it answers.
AXError locateElement(const WorldState& state, const AXElement::Handle& handle, AXNode& node);

// The element's scenario id (the application's root id for the application element), if any.
std::optional<std::string> elementId(const WorldState& state, const AXElement::Handle& handle);

// The attribute's answer.
AXError attributeValue(const WorldState& state, const AXNode& node, std::string_view attribute,
                       AXValue& value);

// Seconds of simulated time the application takes to answer a read of the attribute.
double attributeDelay(const AXNode& node, std::string_view attribute);

// Whether the attribute can be set: named in "settable". Answers the attribute's "errors" code
// when it has one.
AXError attributeSettable(const AXNode& node, std::string_view attribute, bool& settable);

// The node's "actions", or the code errors["AXActionNames"] gives.
AXError actionNames(const AXNode& node, std::vector<std::string>& names);

// The scenario form of a value; nothing for an element without a scenario id.
std::optional<Json> attributeJson(const AXValue& value);

// Writes the attribute into the node's scenario form (REQUIRES: node came from state).
AXError writeAttribute(WorldState& state, const AXNode& node, std::string_view attribute,
                       const AXValue& value);

}  // namespace platform::sim
