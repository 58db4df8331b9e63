#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drevon/core/ax_attribute.h"
#include "platform/accessibility.h"

// The small accessibility readers that observation and actions share (the one attribute read is
// in the core): whether an element holds secure content, and the friendly names of the actions it
// offers.
//
// Thread-safety: no state; any thread.

namespace drevon {

// True when the role or subrole contains "secure" in any letter case, else the element's
// "AXProtectedContent" when it reads as a boolean; false when nothing says so.
bool secure(const platform::AXElement& element);
// The same test for a caller that has read the element's role already (attrText of AXRole) and
// needs it again, so that the role is read once.
bool secure(const platform::AXElement& element, const std::optional<std::string>& role);

// The friendly names (keys of actionNames, in ascending order) whose accessibility actions the
// element offers; empty when its action names cannot be read.
std::vector<std::string> supportedAXActions(const platform::AXElement& element,
                                            const std::map<std::string, std::string>& actionNames);

}  // namespace drevon
