#pragma once

#include <string>

#include "common/json.h"

// The Notes application of the end-to-end scenarios.

namespace drevon_e2e {

// Notes (pid 4242) holding the one window given, with that element its focused one: an entry of
// a scenario's "apps".
inline common::Json notesApp(const common::Json& window, const std::string& focused) {
  return common::Json{{"pid", 4242},
                      {"bundleId", "com.example.notes"},
                      {"name", "Notes"},
                      {"bundlePath", "/Applications/Notes.app"},
                      {"ui",
                       {{"id", "notes"},
                        {"role", "AXApplication"},
                        {"attributes", {{"AXFocusedUIElement", {{"element", focused}}}}},
                        {"children", {window}}}}};
}

}  // namespace drevon_e2e
