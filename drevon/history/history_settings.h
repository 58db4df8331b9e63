#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

// The recorder's observation policy of "activity.observe", validated strictly, and the two
// decisions that depend only on it: which applications may be observed and whether a web page's
// domains may be recorded.
//
// Thread-safety: an immutable value.

namespace drevon {

// The history refused an epoch or settings; it carries no fields.
struct HistoryInvalid {};

struct HistorySettings {
  // Validates the settings object; throws HistoryInvalid on the first key that fails, on any key
  // outside the ten it knows, and on anything that is not an object.
  explicit HistorySettings(const common::Json& settings);

  bool enabled = false;
  bool paused = false;
  bool interaction = false;
  // List items are stored trimmed and lowercased.
  std::vector<std::string> includedApps;
  std::vector<std::string> excludedApps;
  std::vector<std::string> includedDomains;
  std::vector<std::string> excludedDomains;

  // Whether capture runs at all under these settings.
  bool observing() const { return enabled && !paused && interaction; }

  // Whether the application with this bundle identifier may be observed; the service's own and
  // the host's bundle identifiers are never observed.
  bool permitsBundle(std::string_view bundle, const std::optional<std::string>& ownBundle,
                     const std::optional<std::string>& parentBundle) const;

  // Whether a window's domains may be recorded: web tells whether it shows web content,
  // privateState is its private-browsing reading (absent when unknown), domains the lowercased
  // hosts found and complete whether the reading was complete.
  bool permitsWeb(bool web, std::optional<bool> privateState,
                  const std::vector<std::string>& domains, bool complete) const;

  // True when the domain is the entry (one trailing dot of the entry ignored) or a subdomain of
  // it.
  static bool domainMatches(std::string_view domain, std::string_view entry);
};

}  // namespace drevon
