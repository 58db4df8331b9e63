#pragma once

#include <stdexcept>
#include <string>

#include "platform/sim/world/world_state.h"

// The one JSON form of the world (the scenario form): read strictly, written in full.
//
// Thread-safety: pure functions.

namespace platform::sim {

// A scenario that cannot be read; the message names the offending key by its JSON Pointer.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a scenario over base: a top-level key not given keeps base's value, a given list
// replaces base's whole, a field not given in an entry takes its default. Apps named by no
// process get one; each app's "ui" is checked and becomes its tree, with new node generations. The
// result's apps carry no serials yet and its self/departed/nextSerial are base's. Throws
// ScenarioError: not an object, an unknown key, a value of the wrong type or range, a duplicate key
// of a list entry or element id.
WorldState readScenario(const Json& scenario, const WorldState& base);

enum class Trees {
  inFull,       // every element of every tree
  byReference,  // each app's tree as a reference that only readScenario over this state reads
};

// The scenario form of the state: every key, in the documented order, lists in full. Reading it
// back over any base gives the same world (over the same state only, with trees by reference).
// Leaves out "self" and "panels" (output only).
Json writeScenario(const WorldState& state, Trees trees = Trees::inFull);

// Scenario names of the enumerations.
const char* policyName(ActivationPolicy policy);
const char* grantName(Grant grant);
const char* authorizationName(Authorization authorization);
const char* promptPolicyName(PromptPolicy policy);

}  // namespace platform::sim
