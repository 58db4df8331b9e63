#pragma once

#include <string>

#include "platform/sim/world/world_state.h"

// The pasteboard's part of the scenario form:
//   {"items": [{type: value, ...}, ...], "failNext": {...}, "changeCount": n}
// A value is the data as a string (UTF-8 text), {"base64": "..."} (any bytes), null (data that
// cannot be produced) or, in a dump only, {"promised": true} (promised by this program; read
// back it counts as null). "changeCount" is output only.
//
// Thread-safety: pure functions.

namespace platform::sim {

// Reads the form over base. Items equal in form to base's keep base's items (ids, promises) and
// change count; other items are new contents written by another application: fresh ids and the
// change count one past base's. Throws ScenarioError naming the key below `at`.
PasteboardState readPasteboardForm(const Json& form, const std::string& at,
                                   const PasteboardState& base);

Json writePasteboardForm(const PasteboardState& pasteboard);

// One value of the form: the data, {"promised": true} for a promise, else null.
Json pasteboardValueJson(const std::optional<PasteboardData>& data, bool promised);

// For a world that replaces another: the pasteboard goes on from the previous one (same change
// count and items when next's items are equal in form, else new contents with fresh ids).
void continuePasteboard(const PasteboardState& previous, PasteboardState& next);

}  // namespace platform::sim
