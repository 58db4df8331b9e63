#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/world/scenario.h"

// The readers of single scenario values that the scenario's parts share. Each names the value's
// place (a JSON Pointer) in the error it throws.
//
// Thread-safety: pure functions.

namespace platform::sim::scenario_value {

[[noreturn]] inline void fail(const std::string& at, const std::string& what) {
  throw ScenarioError((at.empty() ? std::string("scenario") : at) + ": " + what);
}

inline bool boolean(const Json& v, const std::string& at) {
  if (!v.is_boolean()) fail(at, "expected a boolean");
  return v.get<bool>();
}

inline std::int64_t integer(const Json& v, const std::string& at, std::int64_t min,
                            std::int64_t max) {
  if (!v.is_number_integer()) fail(at, "expected an integer");
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    fail(at, "out of range");
  }
  const std::int64_t n = v.get<std::int64_t>();
  if (n < min || n > max) fail(at, "out of range");
  return n;
}

}  // namespace platform::sim::scenario_value
