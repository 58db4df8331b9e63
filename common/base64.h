#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648, section 4): the "+" and "/" alphabet, "=" padding, no line breaks.
// Thread-safety: pure.

namespace common {

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// The bytes, or absent when the text is not padded standard Base64 (no white space allowed).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace common
