#pragma once

#include "platform/sim/world/world_state.h"

// The built-in default scenario: the world every program starts on without SIMDESK_SCENARIO.
//
// Thread-safety: may be called from any thread.

namespace platform::sim {

// The default scenario in its scenario form.
const Json& defaultScenario();

}  // namespace platform::sim
