#pragma once

#include <nlohmann/json.hpp>

// Values the system hands out in untyped containers (window-information dictionaries, attribute
// values): dictionaries, arrays, strings, integers, reals and booleans, in the system's own
// order. Any key may be missing or hold a value of another type; callers check.

namespace platform {

using PropertyValue = nlohmann::ordered_json;

}  // namespace platform
