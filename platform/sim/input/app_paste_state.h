#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/pasteboard.h"

// How an application takes Command-V: which types of the general pasteboard's first item it
// asks for, in order, and how long after the key it reads them.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct AppPaste {
  // Each its own request; none: the app never reads.
  std::vector<std::string> types{kPasteboardTypeString};
  // Seconds of platform time between the key and the read.
  double delay = 0;

  bool operator==(const AppPaste&) const = default;
};

// The scenario form of an app's "paste": read strictly over base (throws ScenarioError naming the
// key), written in full.
AppPaste readAppPaste(const nlohmann::ordered_json& value, const std::string& at,
                      const AppPaste& base);
nlohmann::ordered_json writeAppPaste(const AppPaste& paste);

}  // namespace platform::sim
