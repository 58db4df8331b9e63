#include "platform/sim/window_server_state.h"

#include <limits>

#include "platform/sim/scenario.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& at, const std::string& what) {
  throw ScenarioError(at + ": " + what);
}

std::int64_t integer(const Json& v, const std::string& at, std::int64_t min, std::int64_t max) {
  if (!v.is_number_integer()) fail(at, "expected an integer");
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    fail(at, "out of range");
  }
  const std::int64_t n = v.get<std::int64_t>();
  if (n < min || n > max) fail(at, "out of range");
  return n;
}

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
