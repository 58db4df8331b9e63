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

// Notes in front with its field focused; the field's title decides whether the window may be
// observed.
inline common::Json notesWithField(const std::string& title) {
  common::Json field{{"id", "field"},
                     {"role", "AXTextField"},
                     {"subrole", "AXStandardField"},
                     {"title", title},
                     {"value", "hello"}};
  common::Json window{{"id", "todo"},
                      {"role", "AXWindow"},
                      {"subrole", "AXStandardWindow"},
                      {"title", "Todo"},
                      {"windowNumber", 77},
                      {"frame", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}},
                      {"children", {field}}};
  const common::Json notes = notesApp(window, "field");
  return common::Json{{"apps", {notes}},
                      {"windows",
                       {{{"id", 77},
                         {"pid", 4242},
                         {"title", "Todo"},
                         {"bounds", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}}}}},
                      {"foreground", {{"pid", 4242}, {"keyFocusPid", 4242}}}};
}

}  // namespace drevon_e2e
