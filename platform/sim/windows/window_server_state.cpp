#include "platform/sim/windows/window_server_state.h"

#include <limits>

#include "platform/sim/world/scenario_values.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

using scenario_value::fail;
using scenario_value::integer;

}  // namespace

WindowServerState readWindowServer(const Json& value, const std::string& at,
                                   const WindowServerState& base) {
  if (!value.is_object()) fail(at, "expected an object");
  WindowServerState s = base;
  constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kCountMax = std::numeric_limits<std::int64_t>::max();
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    if (key == "connection") {
      s.connection = static_cast<std::int32_t>(integer(v, where, kInt32Min, kInt32Max));
    } else if (key == "disabledUpdates") {
      s.disabledUpdates = integer(v, where, 0, kCountMax);
    } else if (key == "reenableFailures") {
      s.reenableFailures = integer(v, where, 0, kCountMax);
    } else {
      fail(where, "unknown key");
    }
  }
  return s;
}

Json writeWindowServer(const WindowServerState& state) {
  return Json{{"connection", state.connection},
              {"disabledUpdates", state.disabledUpdates},
              {"reenableFailures", state.reenableFailures}};
}

}  // namespace platform::sim
