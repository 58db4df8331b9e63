#include "platform/runtime_functions.h"

#include <algorithm>

#include "platform/sim/world/world.h"

namespace platform {

bool runtimeFunctionAvailable(std::string_view name) {
  return sim::World::shared().perform(
      {"runtimeFunctionAvailable", sim::Json{{"name", std::string(name)}}},
      [&](sim::WorldState& s, sim::Json&) {
        return std::find(s.missingFunctions.begin(), s.missingFunctions.end(), name) ==
               s.missingFunctions.end();
      });
}

}  // namespace platform
