#include "drevon/history/passive_policy.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "drevon/core/failure.h"
#include "drevon/core/validators.h"
#include "drevon/history/history_settings.h"
#include "drevon/history/history_unicode.h"

namespace drevon {
namespace {

constexpr std::size_t kMaxItems = 100;
constexpr std::size_t kMaxBundleUnits = 256;
constexpr std::size_t kMaxDomainUnits = 253;
constexpr std::string_view kDomainPattern =
    "^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)*[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$";

// Never destroyed: a request thread may still read a policy while the process exits.
const HistoryPattern& domainPattern() {
  static const HistoryPattern* const pattern = new HistoryPattern(kDomainPattern);
  return *pattern;
}

[[noreturn]] void invalidPolicy() { fail("invalid-request", "Invalid passive activity policy"); }

std::vector<std::string> passiveList(const common::Json& settings, std::string_view key,
                                     bool optional) {
  const auto found = settings.find(key);
  if (found == settings.end()) {
    if (optional) return {};
    invalidPolicy();
  }
  if (!found->is_array() || found->size() > kMaxItems) invalidPolicy();
  const bool domains = key.find("Domains") != std::string_view::npos;
  std::vector<std::string> items;
  for (const common::Json& element : *found) {
    if (!element.is_string()) invalidPolicy();
    const std::string& text = element.get_ref<const std::string&>();
    if (common::isBlank(text) ||
        common::utf16Length(text) > (domains ? kMaxDomainUnits : kMaxBundleUnits)) {
      invalidPolicy();
    }
    std::string item = lowercased(common::trimmedWhiteSpace(text));
    if (domains) {
      if (item.ends_with('.')) item.pop_back();
      if (domainPattern().matchesWhole(item) != true) {
        fail("invalid-request", "Passive policy requires domain names without URLs or paths");
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::optional<PassivePolicy> PassivePolicy::read(const common::Json& settings) {
  keys(settings,
       {"enabled", "paused", "retentionDays", "intervalSeconds", "includedBundleIds",
        "excludedBundleIds", "includedDomains", "excludedDomains"},
       {"enabled", "paused", "retentionDays", "intervalSeconds", "excludedBundleIds",
        "excludedDomains"});
  if (!boolean(settings, "enabled")) return std::nullopt;
  if (boolean(settings, "paused")) return std::nullopt;
  number(settings, "retentionDays", 1, 365, true);
  number(settings, "intervalSeconds", 5, 3600, true);
  PassivePolicy policy;
  policy.includedApps = passiveList(settings, "includedBundleIds", true);
  policy.excludedApps = passiveList(settings, "excludedBundleIds", false);
  policy.includedDomains = passiveList(settings, "includedDomains", true);
  policy.excludedDomains = passiveList(settings, "excludedDomains", false);
  return policy;
}

bool PassivePolicy::hostMatches(const std::string& host, const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return HistorySettings::domainMatches(host, entry);
  });
}

}  // namespace drevon
