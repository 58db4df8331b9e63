#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

// Run-time-looked-up functions that are present but fail: the status each answers instead of
// doing its work (scenario key "failingFunctions": {"GetFrontProcess": -600}).
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct FunctionFaults {
  std::map<std::string, std::int64_t> statuses;

  // The status the named function answers, 0 when it works.
  std::int64_t statusOf(const std::string& name) const {
    auto found = statuses.find(name);
    return found == statuses.end() ? 0 : found->second;
  }
};

// Reads {"<function name>": <status>, ...}; a status is a non-zero 32-bit integer. at is the
// key's JSON Pointer for messages. Throws ScenarioError.
FunctionFaults readFunctionFaults(const nlohmann::ordered_json& value, const std::string& at);

nlohmann::ordered_json writeFunctionFaults(const FunctionFaults& faults);

}  // namespace platform::sim
