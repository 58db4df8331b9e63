#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sim/world/world_state.h"

// The "set" command inside an application's tree: the tree is edited in place, never read back
// through the scenario form. The change is checked as strictly as a scenario first and applies
// whole or not at all.
//
// Thread-safety: pure functions of their state argument.

namespace platform::sim {

// Sets value at tokens[from...] below the element node of the app at index app: one of the
// element's own keys (the element stays the same element), its "children" (the old ones leave
// the tree), one child by index, "-" a new last child, or, with no tokens left, the whole element
// (a new element takes its place). path is the command's, for messages. Throws CommandError.
void setInTree(WorldState& state, std::size_t app, NodeIndex node,
               const std::vector<std::string>& tokens, std::size_t from, const Json& value,
               const std::string& path);

}  // namespace platform::sim
