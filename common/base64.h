#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648, with padding) over bytes held in strings.
//
// Thread-safety: pure functions.

namespace common {

std::string base64Encode(std::string_view bytes);

// The bytes, or absent when the text is not padded standard Base64 (no white space allowed).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace common
