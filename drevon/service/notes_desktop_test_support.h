#pragma once

#include "common/json.h"

// The desktop of the in-process tests of the input side: Notes (pid 4242) with the given window
// as the one child of its application element "notes", and Browser (pid 4343) in front.

namespace drevon {

inline common::Json notesDesktop(const common::Json& window) {
  using common::Json;
  return Json{{"apps",
               {{{"pid", 4242},
                 {"bundleId", "com.example.notes"},
                 {"name", "Notes"},
                 {"bundlePath", "/Applications/Notes.app"},
                 {"ui", {{"id", "notes"}, {"role", "AXApplication"}, {"children", {window}}}}},
                {{"pid", 4343},
                 {"bundleId", "com.example.browser"},
                 {"name", "Browser"},
                 {"bundlePath", "/Applications/Browser.app"}}}}};
}

}  // namespace drevon
