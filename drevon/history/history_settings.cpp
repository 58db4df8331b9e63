#include "drevon/history/history_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/text.h"
#include "drevon/history/history_privacy_tables.h"
#include "drevon/history/history_unicode.h"

namespace drevon {
namespace {

using common::Json;

constexpr std::array<std::string_view, 10> kKeys{
    "enabled",         "paused",          "interactionCaptureEnabled", "semanticSummariesEnabled",
    "retentionDays",   "intervalSeconds", "includedBundleIds",         "excludedBundleIds",
    "includedDomains", "excludedDomains"};

constexpr std::size_t kMaxListItems = 100;
constexpr std::size_t kMaxBundleUnits = 256;
constexpr std::size_t kMaxDomainUnits = 253;
constexpr std::string_view kDomainPattern =
    "^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)*[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.?$";

// Never destroyed: a request thread may still read settings while the process exits.
const HistoryPattern& domainPattern() {
  static const HistoryPattern* const pattern = new HistoryPattern(kDomainPattern);
  return *pattern;
}

[[noreturn]] void invalid() { throw HistoryInvalid{}; }

// The value at key, or null when absent and not required.
const Json* value(const Json& settings, std::string_view key, bool required) {
  const auto found = settings.find(key);
  if (found == settings.end()) {
    if (required) invalid();
    return nullptr;
  }
  return &*found;
}

std::optional<bool> boolean(const Json& settings, std::string_view key, bool required) {
  const Json* found = value(settings, key, required);
  if (found == nullptr) return std::nullopt;
  if (!found->is_boolean()) invalid();
  return found->get<bool>();
}

void integer(const Json& settings, std::string_view key, double min, double max) {
  const Json& found = *value(settings, key, true);
  if (!found.is_number()) invalid();
  const double number = found.get<double>();
  if (!std::isfinite(number) || number != std::round(number) || number < min || number > max) {
    invalid();
  }
}

std::vector<std::string> list(const Json& settings, std::string_view key, bool required) {
  const Json* found = value(settings, key, required);
  if (found == nullptr) return {};
  if (!found->is_array() || found->size() > kMaxListItems) invalid();
  const bool domains = key.find("Domains") != std::string_view::npos;
  std::vector<std::string> items;
  for (const Json& element : *found) {
    if (!element.is_string()) invalid();
    std::string item = lowercased(common::trimmedWhiteSpace(element.get_ref<const std::string&>()));
    const std::size_t units = common::utf16Length(item);
    if (units == 0 || units > (domains ? kMaxDomainUnits : kMaxBundleUnits)) invalid();
    if (domains && domainPattern().matchesWhole(item) != true) invalid();
    items.push_back(std::move(item));
  }
  return items;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool matchesAny(std::string_view domain, const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return HistorySettings::domainMatches(domain, entry);
  });
}

}  // namespace

HistorySettings::HistorySettings(const Json& settings) {
  if (!settings.is_object()) invalid();
  for (const auto& entry : settings.items()) {
    if (std::find(kKeys.begin(), kKeys.end(), entry.key()) == kKeys.end()) invalid();
  }
  enabled = *boolean(settings, "enabled", true);
  paused = *boolean(settings, "paused", true);
  interaction = boolean(settings, "interactionCaptureEnabled", false).value_or(false);
  boolean(settings, "semanticSummariesEnabled", false);
  integer(settings, "retentionDays", 1, 365);
  integer(settings, "intervalSeconds", 5, 3600);
  includedApps = list(settings, "includedBundleIds", false);
  excludedApps = list(settings, "excludedBundleIds", true);
  includedDomains = list(settings, "includedDomains", false);
  excludedDomains = list(settings, "excludedDomains", true);
}

bool HistorySettings::permitsBundle(std::string_view bundle,
                                    const std::optional<std::string>& ownBundle,
                                    const std::optional<std::string>& parentBundle) const {
  const std::string id = lowercased(bundle);
  const std::size_t units = common::utf16Length(id);
  if (units == 0 || units > kMaxBundleUnits) return false;
  if (std::find(kHistoryDeniedBundles.begin(), kHistoryDeniedBundles.end(), id) !=
      kHistoryDeniedBundles.end()) {
    return false;
  }
  if (containsAny(id, kHistoryPasswordManagerWords)) return false;
  if (ownBundle && id == lowercased(*ownBundle)) return false;
  if (parentBundle && id == lowercased(*parentBundle)) return false;
  if (contains(excludedApps, id)) return false;
  if (includedApps.empty()) return true;
  return contains(includedApps, id);
}

bool HistorySettings::permitsWeb(bool web, std::optional<bool> privateState,
                                 const std::vector<std::string>& domains, bool complete) const {
  if (!complete) return false;
  if (privateState == true || (!privateState && web)) return false;
  for (const std::string& domain : domains) {
    if (matchesAny(domain, excludedDomains)) return false;
  }
  if (!includedDomains.empty()) {
    if (domains.empty()) return false;
    for (const std::string& domain : domains) {
      if (!matchesAny(domain, includedDomains)) return false;
    }
  }
  if (domains.empty() && web && !excludedDomains.empty()) return false;
  return true;
}

bool HistorySettings::domainMatches(std::string_view domain, std::string_view entry) {
  if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (domain == entry) return true;
  return domain.size() > entry.size() && domain.ends_with(entry) &&
         domain[domain.size() - entry.size() - 1] == '.';
}

}  // namespace drevon
