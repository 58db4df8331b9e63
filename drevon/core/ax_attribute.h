#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"

// One accessibility attribute read, as every layer that reads the tree makes it.
//
// Thread-safety: no state; any thread.

namespace drevon {

// The attribute's value; absent on any error and when the call gives no value.
std::optional<platform::AXValue> attr(const platform::AXElement& element,
                                      std::string_view attribute);

// The attribute's value when it is text; absent otherwise.
std::optional<std::string> attrText(const platform::AXElement& element, std::string_view attribute);

// The attribute's value when it is a boolean; absent otherwise.
std::optional<bool> attrFlag(const platform::AXElement& element, std::string_view attribute);

// The attribute's value when it is an element; absent otherwise.
std::optional<platform::AXElement> attrElement(const platform::AXElement& element,
                                               std::string_view attribute);

}  // namespace drevon
