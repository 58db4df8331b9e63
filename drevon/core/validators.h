#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

// Field validators that every request object goes through. Each refusal is a Failure with code
// "invalid-request" and a message naming the key, so the host learns which field was wrong.
// Lengths are UTF-16 code units; a blank text is one with nothing left once White_Space is trimmed.
//
// Thread-safety: pure functions.

namespace drevon {

// REQUIRES of every validator: object is the request object (a JSON object; anything else has no
// keys). Fails "Missing or unknown fields" when object holds a key outside allowed or lacks one
// of required. Only key presence is checked.
void keys(const common::Json& object, std::initializer_list<std::string_view> allowed,
          std::initializer_list<std::string_view> required);

// The string at key, unchanged (untrimmed). Fails "Invalid string field: <key>" unless it is a
// JSON string of at most max units that is not blank (blank allowed when empty is true).
std::string string(const common::Json& object, std::string_view key, std::size_t max = 128,
                   bool empty = false);

// The number at key. Fails "Invalid numeric field: <key>" unless it is a finite JSON number (not
// a boolean) with min <= value <= max and, when integer is asked, without a fractional part.
double number(const common::Json& object, std::string_view key, double min, double max,
              bool integer = false);

// The object at key. Fails "Invalid object field: <key>" unless it is a JSON object.
const common::Json& dictionary(const common::Json& object, std::string_view key);

// The boolean at key (true or false; 0 and 1 are refused). Fails "Invalid boolean field: <key>".
// Named for the type, which is a keyword in C++.
bool boolean(const common::Json& object, std::string_view key);

// Display text cut to at most max UTF-16 units without splitting a user-perceived character; the
// empty string when absent. Never fails.
std::string clipped(const std::optional<std::string>& text, std::size_t max = 512);

}  // namespace drevon
