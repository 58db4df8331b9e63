#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

// The privacy policy of "activity.capture": the recorder's policy less its two interaction
// switches, validated by its own rules.
//
// Thread-safety: an immutable value.

namespace drevon {

struct PassivePolicy {
  // List items trimmed and lowercased; domains without one trailing dot.
  std::vector<std::string> includedApps;
  std::vector<std::string> excludedApps;
  std::vector<std::string> includedDomains;
  std::vector<std::string> excludedDomains;

  // The policy of the settings object, or absent when it is switched off ("enabled" false or
  // "paused" true: nothing after those is validated). Throws a Failure "invalid-request" for a
  // key set, a field or a list it refuses.
  static std::optional<PassivePolicy> read(const common::Json& settings);

  // Whether the host is an entry (one trailing dot of the entry ignored) or below one.
  static bool hostMatches(const std::string& host, const std::vector<std::string>& entries);
};

}  // namespace drevon
