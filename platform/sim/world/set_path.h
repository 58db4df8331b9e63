#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/world/world_state.h"

// The paths of the "set" command: JSON Pointers into the scenario form, and the one way a value
// is put at such a path inside a JSON value.
//
// Thread-safety: pure functions.

namespace platform::sim {

// The RFC 6901 reference tokens of path. Throws CommandError for a path that is not a pointer.
std::vector<std::string> splitPointer(const std::string& path);

// The token as a list index or key number (digits only), if it is one.
std::optional<std::int64_t> keyNumber(const std::string& token);

// Puts value at tokens[from...] inside json: an object's key is set (or added when it is the last
// token), an array's entry replaced, "-" as the last token appends. REQUIRES: from <
// tokens.size(). Throws CommandError "set: no value at <path>" when the way is not there.
void setInJson(Json& json, const std::vector<std::string>& tokens, std::size_t from,
               const Json& value, const std::string& path);

}  // namespace platform::sim
