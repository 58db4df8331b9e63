#include "platform/sim/app_input_model.h"

namespace platform::sim {

void applicationReceives(WorldState& /*s*/, pid_t /*pid*/, const EventData& /*event*/) {}

}  // namespace platform::sim
