#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sim/world/world_state.h"

// The changes of the world that control commands and hooks make, each on a state value: either
// the whole change applies or the call throws CommandError and leaves the state as it was.
//
// Thread-safety: pure functions of their state argument.

namespace platform::sim {

// Sets one value. path is a JSON Pointer into the scenario form in which list entries are named
// by their key (/windows/77/bounds, /apps/4242/name, /processes/4242/startTime) or appended with
// "-" (/windows/-), and /elements/<id>/... names an element of any application's tree.
void setValue(WorldState& state, const std::string& path, const Json& value);

// The window leaves the list, and its elements leave their application's tree.
void closeWindow(WorldState& state, std::uint32_t id);

// The process keeps its pid and gets a later start time (startTime when given, else the later of
// now and one second after the old one); its application becomes a new instance.
void replaceProcess(WorldState& state, pid_t pid, std::optional<double> startTime, double now);

// The application ends (its instance is kept as terminated), its process exits and its windows
// close.
void quit(WorldState& state, pid_t pid);

// Gives next's apps their instance serials: an app whose pid was in previous keeps its serial,
// any other gets a new one; previous's apps missing from next become ended instances.
void adoptSerials(const WorldState& previous, WorldState& next);

}  // namespace platform::sim
