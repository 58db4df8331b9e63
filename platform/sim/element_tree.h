#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/sim/world_state.h"

// An application's accessibility tree in its scenario form: checking it and indexing its ids.
// The tree stays data here; the element behaviour of the platform is built over this index.
//
// Thread-safety: pure functions.

namespace platform::sim {

// Checks one element and its children (every key, value type and attribute value form) and adds
// every "id" to the index under pid. where is the element's JSON Pointer in the scenario, for
// messages. Throws ScenarioError on a malformed element or an id already in the index.
void indexElementTree(const Json& element, const std::string& where, pid_t pid,
                      std::map<std::string, ElementLocation>& index);

// Removes, at any depth below the root, every element whose "windowNumber" is windowId.
void removeWindowElements(Json& root, std::uint32_t windowId);

}  // namespace platform::sim
