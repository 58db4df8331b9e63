#pragma once

#include "common/json.h"

// The history's policies the end-to-end scenarios and the benchmarks hand to drevon.

namespace drevon_e2e {

// An "activity.observe" policy that observes everything.
inline common::Json observingSettings() {
  return common::Json{{"enabled", true},
                      {"paused", false},
                      {"interactionCaptureEnabled", true},
                      {"retentionDays", 30},
                      {"intervalSeconds", 60},
                      {"excludedBundleIds", common::Json::array()},
                      {"excludedDomains", common::Json::array()}};
}

// An "activity.capture" policy that captures everything.
inline common::Json passiveSettings() {
  return common::Json{{"enabled", true},
                      {"paused", false},
                      {"retentionDays", 30},
                      {"intervalSeconds", 60},
                      {"excludedBundleIds", common::Json::array()},
                      {"excludedDomains", common::Json::array()}};
}

// An "activity.capture" policy that is switched off: the capture answers null.
inline common::Json disabledPassiveSettings() {
  common::Json settings = passiveSettings();
  settings["enabled"] = false;
  return settings;
}

}  // namespace drevon_e2e
