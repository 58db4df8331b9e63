#include "drevon/history/history_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "drevon/history/history_lease.h"

namespace drevon {
namespace {

using common::Json;

Json minimal() {
  return Json{{"enabled", true},
              {"paused", false},
              {"retentionDays", 30},
              {"intervalSeconds", 5},
              {"excludedBundleIds", Json::array()},
              {"excludedDomains", Json::array()}};
}

Json with(const std::string& key, const Json& value) {
  Json settings = minimal();
  settings[key] = value;
  return settings;
}

Json without(const std::string& key) {
  Json settings = minimal();
  settings.erase(key);
  return settings;
}

bool accepted(const Json& settings) {
  try {
    HistorySettings{settings};
    return true;
  } catch (const HistoryInvalid&) {
    return false;
  }
}

std::string repeat(const std::string& unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

Json items(std::size_t count, const std::string& item) {
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(item);
  return list;
}

TEST(HistorySettingsTest, KeysAndValueRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string label63 = repeat("a", 63);
  struct Case {
    Json settings;
    bool accepted;
    const char* why;
  } cases[] = {
      {minimal(), true, "required keys only"},
      {Json::array(), false, "not an object"},
      {Json("x"), false, "a string"},
      {with("unknown", true), false, "a key outside the ten"},
      {with("Enabled", true), false, "keys are case-sensitive"},
      // Booleans.
      {with("enabled", 1), false, "1 is not a boolean"},
      {with("enabled", 0), false, "0 is not a boolean"},
      {with("enabled", "true"), false, "a string is not a boolean"},
      {with("enabled", nullptr), false, "null"},
      {with("paused", 0), false, "paused 0"},
      {with("paused", true), true, "paused true"},
      {without("enabled"), false, "enabled is required"},
      {without("paused"), false, "paused is required"},
      {with("interactionCaptureEnabled", true), true, "optional boolean"},
      {with("interactionCaptureEnabled", 1), false, "optional boolean given as 1"},
      {with("semanticSummariesEnabled", false), true, "not stored, still checked"},
      {with("semanticSummariesEnabled", 0), false, "not stored, still checked: 0"},
      // Integers.
      {with("retentionDays", 1), true, "retention lower bound"},
      {with("retentionDays", 365), true, "retention upper bound"},
      {with("retentionDays", 0), false, "retention below"},
      {with("retentionDays", 366), false, "retention above"},
      {with("retentionDays", 30.0), true, "30.0 is integral"},
      {with("retentionDays", 30.5), false, "non-integral"},
      {with("retentionDays", 1.0000001), false, "barely non-integral"},
      {with("retentionDays", true), false, "boolean true"},
      {with("retentionDays", "30"), false, "string"},
      {with("retentionDays", nan), false, "not a number"},
      {with("retentionDays", inf), false, "infinite"},
      {with("retentionDays", -1), false, "negative"},
      {without("retentionDays"), false, "retention required"},
      {with("intervalSeconds", 5), true, "interval lower bound"},
      {with("intervalSeconds", 3600), true, "interval upper bound"},
      {with("intervalSeconds", 4), false, "interval below"},
      {with("intervalSeconds", 3601), false, "interval above"},
      {with("intervalSeconds", 4.999), false, "interval non-integral below"},
      {with("intervalSeconds", false), false, "interval boolean"},
      {without("intervalSeconds"), false, "interval required"},
      // Lists.
      {without("excludedBundleIds"), false, "excluded bundles required"},
      {without("excludedDomains"), false, "excluded domains required"},
      {without("includedBundleIds"), true, "included bundles optional"},
      {with("excludedBundleIds", "com.a"), false, "not an array"},
      {with("excludedBundleIds", items(100, "com.a")), true, "100 items"},
      {with("excludedBundleIds", items(101, "com.a")), false, "101 items"},
      {with("includedBundleIds", items(101, "com.a")), false, "101 included items"},
      {with("excludedBundleIds", Json::array({"com.a", 7})), false, "a non-string item"},
      {with("excludedBundleIds", Json::array({"   "})), false, "an item of spaces"},
      {with("excludedBundleIds", Json::array({""})), false, "an empty item"},
      {with("excludedBundleIds", Json::array({" \n\t "})), false, "white space and breaks"},
      {with("excludedBundleIds", Json::array({repeat("a", 256)})), true, "256-unit bundle"},
      {with("excludedBundleIds", Json::array({" " + repeat("a", 256) + " "})), true,
       "trimmed before measuring"},
      {with("excludedBundleIds", Json::array({repeat("a", 257)})), false, "257-unit bundle"},
      {with("excludedBundleIds", Json::array({"com.a", "com.a"})), true, "duplicates"},
      {with("excludedBundleIds", Json::array({"not a domain!"})), true,
       "bundles are not domain-checked"},
      {with("excludedDomains", items(100, "a.com")), true, "100 domains"},
      {with("excludedDomains", items(101, "a.com")), false, "101 domains"},
      {with("excludedDomains", Json::array({"example.com"})), true, "domain"},
      {with("excludedDomains", Json::array({" Example.COM. "})), true, "trimmed, lowercased, dot"},
      {with("excludedDomains", Json::array({"example.com.."})), false, "two trailing dots"},
      {with("excludedDomains", Json::array({".example.com"})), false, "leading dot"},
      {with("excludedDomains", Json::array({"a..b"})), false, "empty label"},
      {with("excludedDomains", Json::array({"-a.com"})), false, "leading hyphen"},
      {with("excludedDomains", Json::array({"a-.com"})), false, "trailing hyphen"},
      {with("excludedDomains", Json::array({"a-b.com"})), true, "inner hyphen"},
      {with("excludedDomains", Json::array({"a_b.com"})), false, "underscore"},
      {with("excludedDomains", Json::array({"a b.com"})), false, "inner space"},
      {with("excludedDomains", Json::array({"localhost"})), true, "one label"},
      {with("excludedDomains", Json::array({"1.2.3.4"})), true, "digits"},
      {with("excludedDomains", Json::array({label63 + ".com"})), true, "63-character label"},
      {with("excludedDomains", Json::array({label63 + "a.com"})), false, "64-character label"},
      {with("excludedDomains", Json::array({"caf\xC3\xA9.com"})), false, "non-ASCII"},
      {with("excludedDomains", Json::array({"a.com\n"})), true, "trailing newline trimmed"},
      {with("includedDomains", Json::array({"a.com", "b.org"})), true, "included domains"},
      {with("includedDomains", Json::array({"bad domain"})), false, "included domain checked"},
      {with("includedDomains", Json::array({repeat("a.", 126) + "a"})), true, "253 units"},
      {with("includedDomains", Json::array({repeat("a.", 126) + "ab"})), false, "254 units"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepted(c.settings), c.accepted) << c.why << ": " << c.settings.dump();
  }
}

TEST(HistorySettingsTest, UnknownKeyFailsEvenWhenEverythingElseIsValid) {
  Json settings = minimal();
  settings["interactionCaptureEnabled"] = true;
  settings["zzz"] = nullptr;
  EXPECT_FALSE(accepted(settings));
}

TEST(HistorySettingsTest, StoresFieldsWithDefaultsAndNormalisedItems) {
  const HistorySettings defaults{minimal()};
  EXPECT_TRUE(defaults.enabled);
  EXPECT_FALSE(defaults.paused);
  EXPECT_FALSE(defaults.interaction);
  EXPECT_FALSE(defaults.observing());  // interaction capture is off when absent
  EXPECT_TRUE(defaults.includedApps.empty());
  EXPECT_TRUE(defaults.includedDomains.empty());

  Json settings = minimal();
  settings["interactionCaptureEnabled"] = true;
  settings["includedBundleIds"] = Json::array({" Com.Example.Notes\n"});
  settings["excludedBundleIds"] = Json::array({"COM.X", "com.x"});
  settings["includedDomains"] = Json::array({"\tDocs.Example.ORG. "});
  settings["excludedDomains"] = Json::array({"Ads.Example.com"});
  const HistorySettings stored{settings};
  EXPECT_TRUE(stored.observing());
  EXPECT_EQ(stored.includedApps, std::vector<std::string>{"com.example.notes"});
  EXPECT_EQ(stored.excludedApps, (std::vector<std::string>{"com.x", "com.x"}));
  EXPECT_EQ(stored.includedDomains, std::vector<std::string>{"docs.example.org."});
  EXPECT_EQ(stored.excludedDomains, std::vector<std::string>{"ads.example.com"});
}

TEST(HistorySettingsTest, ObservingNeedsEnabledUnpausedAndInteraction) {
  struct Case {
    bool enabled, paused, interaction, observing;
  } cases[] = {
      {true, false, true, true},   {false, false, true, false}, {true, true, true, false},
      {true, false, false, false}, {false, true, false, false},
  };
  for (const auto& c : cases) {
    Json settings = minimal();
    settings["enabled"] = c.enabled;
    settings["paused"] = c.paused;
    settings["interactionCaptureEnabled"] = c.interaction;
    EXPECT_EQ(HistorySettings{settings}.observing(), c.observing)
        << c.enabled << c.paused << c.interaction;
  }
}

HistorySettings settingsWith(const std::vector<std::string>& included,
                             const std::vector<std::string>& excluded) {
  Json settings = minimal();
  settings["includedBundleIds"] = included;
  settings["excludedBundleIds"] = excluded;
  return HistorySettings{settings};
}

TEST(HistorySettingsTest, PermitsBundleInTableOrder) {
  const HistorySettings open = settingsWith({}, {});
  const HistorySettings listed = settingsWith({"com.example.notes"}, {"com.example.mail"});
  const HistorySettings includesDenied =
      settingsWith({"com.apple.passwords", "org.keepassxc.app", "com.own", "com.host"}, {});
  const std::optional<std::string> own = "Com.Own";
  const std::optional<std::string> host = "com.HOST";
  struct Case {
    const HistorySettings* settings;
    std::string bundle;
    bool permitted;
  } cases[] = {
      {&open, "", false},
      {&open, std::string(256, 'a'), true},
      {&open, std::string(257, 'a'), false},
      {&open, "com.apple.loginwindow", false},
      {&open, "COM.APPLE.LOGINWINDOW", false},
      {&open, "com.apple.SecurityAgent", false},
      {&open, "com.apple.keychainaccess", false},
      {&open, "com.apple.systempreferences", false},
      {&open, "com.apple.passwords", false},
      {&open, "com.kiv.drevon", false},
      {&open, "com.apple.loginwindow.helper", true},  // the first list is exact
      {&open, "com.1password.1password", false},
      {&open, "com.example.OnePassword-mac", false},
      {&open, "com.bitwarden.desktop", false},
      {&open, "com.lastpass.LastPass", false},
      {&open, "com.dashlane.Dashlane", false},
      {&open, "org.keepassxc.KeePassXC", false},
      {&open, "com.own", false},
      {&open, "com.host", false},
      {&open, "com.example.notes", true},
      {&listed, "com.example.mail", false},
      {&listed, "COM.EXAMPLE.MAIL", false},
      {&listed, "com.example.notes", true},
      {&listed, "Com.Example.Notes", true},
      {&listed, "com.example.other", false},
      {&includesDenied, "com.apple.passwords", false},
      {&includesDenied, "org.keepassxc.app", false},
      {&includesDenied, "com.own", false},
      {&includesDenied, "com.host", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.settings->permitsBundle(c.bundle, own, host), c.permitted) << c.bundle;
  }
  EXPECT_TRUE(open.permitsBundle("com.own", std::nullopt, std::nullopt));
}

TEST(HistorySettingsTest, PermitsWebInTableOrder) {
  Json withLists = minimal();
  withLists["includedDomains"] = Json::array({"example.com"});
  withLists["excludedDomains"] = Json::array({"ads.example.com"});
  const HistorySettings lists{withLists};
  Json onlyExcluded = minimal();
  onlyExcluded["excludedDomains"] = Json::array({"ads.example.com"});
  const HistorySettings excluding{onlyExcluded};
  const HistorySettings open{minimal()};
  using Domains = std::vector<std::string>;
  struct Case {
    const HistorySettings* settings;
    bool web;
    std::optional<bool> privateState;
    Domains domains;
    bool complete;
    bool permitted;
    const char* why;
  } cases[] = {
      {&open, false, false, {}, false, false, "incomplete"},
      {&open, true, true, {"a.com"}, true, false, "private"},
      {&open, false, true, {}, true, false, "private, not web"},
      {&open, true, std::nullopt, {"a.com"}, true, false, "unknown and web"},
      {&open, false, std::nullopt, {}, true, true, "unknown, not web"},
      {&excluding, true, false, {"ads.example.com"}, true, false, "excluded domain"},
      {&excluding, true, false, {"x.ads.example.com"}, true, false, "excluded subdomain"},
      {&excluding, true, false, {"a.com", "ads.example.com"}, true, false, "any excluded"},
      {&excluding, true, false, {"example.com"}, true, true, "parent of an exclusion"},
      {&lists, true, false, {}, true, false, "inclusions and no domain"},
      {&lists, false, false, {}, true, false, "inclusions, no domain, not web"},
      {&lists, true, false, {"docs.example.com"}, true, true, "included subdomain"},
      {&lists, true, false, {"docs.example.com", "b.org"}, true, false, "one not included"},
      {&lists, true, false, {"ads.example.com"}, true, false, "excluded beats included"},
      {&excluding, true, false, {}, true, false, "web without domain under an exclusion"},
      {&excluding, false, false, {}, true, true, "not web, no domain, exclusion"},
      {&open, true, false, {}, true, true, "web without domain and no lists"},
      {&open, true, false, {"a.com"}, true, true, "otherwise"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.settings->permitsWeb(c.web, c.privateState, c.domains, c.complete), c.permitted)
        << c.why;
  }
}

TEST(HistorySettingsTest, DomainMatchesEntryOrItsSubdomains) {
  struct Case {
    const char* domain;
    const char* entry;
    bool matches;
  } cases[] = {
      {"example.com", "example.com", true},
      {"example.com", "example.com.", true},
      {"docs.example.com", "example.com", true},
      {"a.b.example.com", "example.com.", true},
      {"badexample.com", "example.com", false},
      {"example.com", "docs.example.com", false},
      {"example.com.", "example.com", false},  // only the entry's dot is dropped
      {"example.co", "example.com", false},
      {"com", "example.com", false},
      {".example.com", "example.com", true},
      {"example.com", "example.com..", false},  // one dot only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistorySettings::domainMatches(c.domain, c.entry), c.matches)
        << c.domain << " ~ " << c.entry;
  }
}

TEST(HistoryLeaseTest, ValidWhileActiveAndObservingAndNeverAgainAfterRevoke) {
  Json observing = minimal();
  observing["interactionCaptureEnabled"] = true;
  HistoryLease lease("e", HistorySettings{observing});
  EXPECT_EQ(lease.epoch(), "e");
  EXPECT_TRUE(lease.valid());
  lease.revoke();
  EXPECT_FALSE(lease.valid());
  lease.revoke();
  EXPECT_FALSE(lease.valid());

  const HistoryLease idle("e", HistorySettings{minimal()});
  EXPECT_FALSE(idle.valid());
}

}  // namespace
}  // namespace drevon
