#include "platform/sim/world/function_faults.h"

#include <limits>

#include "platform/sim/world/scenario.h"

namespace platform::sim {

FunctionFaults readFunctionFaults(const Json& value, const std::string& at) {
  if (!value.is_object()) throw ScenarioError(at + ": expected an object of name -> status");
  FunctionFaults faults;
  for (const auto& [name, status] : value.items()) {
    const bool inRange = status.is_number_integer() && !status.is_number_unsigned() &&
                         status.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                         status.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    const bool unsignedInRange =
        status.is_number_unsigned() &&
        status.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
    if ((!inRange && !unsignedInRange) || status.get<std::int64_t>() == 0) {
      throw ScenarioError(at + "/" + name + ": expected a non-zero 32-bit status");
    }
    faults.statuses[name] = status.get<std::int64_t>();
  }
  return faults;
}

Json writeFunctionFaults(const FunctionFaults& faults) {
  Json value = Json::object();
  for (const auto& [name, status] : faults.statuses) value[name] = status;
  return value;
}

}  // namespace platform::sim
