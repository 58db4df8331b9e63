#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "common/json.h"

// What a session is asked to bind to: an application by bundle identifier, its process and one
// of its windows.
//
// Thread-safety: an immutable value.

namespace drevon {

struct Target {
  std::string bundle;
  pid_t pid = 0;
  std::uint32_t window = 0;

  // Reads the request's target object: exactly "bundleId" (at most 256 UTF-16 units, not
  // blank), "pid" (integral, 1 to 2147483647) and "windowId" (integral, 1 to 4294967295).
  // Fails "invalid-request" with the validators' messages.
  explicit Target(const common::Json& object);
  Target(std::string bundle, pid_t pid, std::uint32_t window);

  // {"bundleId","pid","windowId"}.
  common::Json json() const;
};

}  // namespace drevon
