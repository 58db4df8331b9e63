#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648, section 4): the "+" and "/" alphabet, "=" padding, no line breaks.
// Thread-safety: pure.

namespace common {

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

}  // namespace common
