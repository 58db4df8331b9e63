#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON values and the one writer of the system's output lines.
//
// Values keep their keys in insertion order; the writer sorts them when asked. Thread-safety: the
// functions are pure.

namespace common {

using Json = nlohmann::ordered_json;

struct JsonStyle {
  bool sortKeys = false;     // ascending byte order of the UTF-8 keys, at every level
  bool escapeSlash = false;  // "/" written as "\/"
};

// Drevon's lines: sorted keys, "/" escaped. Tamsel's: insertion order, "/" escaped. Vocalen's:
// sorted keys, "/" plain.
inline constexpr JsonStyle kDrevonStyle{true, true};
inline constexpr JsonStyle kTamselStyle{false, true};
inline constexpr JsonStyle kVocalenStyle{true, false};

// Compact JSON text of the value. Absent when it cannot be written: a number that is not finite,
// or a string or key that is not valid UTF-8.
std::optional<std::string> writeJson(const Json& value, JsonStyle style);

// For a writer that puts a line together from parts: the text of writeJson(value) appended to
// out, or of a JSON string of the text. False when it cannot be written, leaving out with part of
// it appended.
bool appendJson(std::string& out, const Json& value, JsonStyle style);
bool appendJsonString(std::string& out, std::string_view text, JsonStyle style);

// Deepest nesting of arrays and objects that parseJson() accepts.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses one JSON text (strict: valid UTF-8, no trailing bytes but white space). The top level
// must be an object or an array. Absent on any failure, including nesting deeper than
// kMaxJsonDepth, which is refused before any value is built.
std::optional<Json> parseJsonDocument(std::string_view text);

// As parseJsonDocument() but any value is accepted at the top level.
std::optional<Json> parseJsonValue(std::string_view text);

// As parseJsonValue(), but memory running out is std::bad_alloc rather than absence: for a reader
// that must tell a text it refuses from memory it cannot have.
std::optional<Json> parseJsonValueOrThrowBadAlloc(std::string_view text);

}  // namespace common
