// Arbitrary bytes through Base64: every byte string round-trips through its encoding, and a
// text that decodes is exactly the encoding of what it decodes to (one spelling per byte
// string: standard alphabet, "=" padding, no stray bits).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/base64.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  const std::string encoded = common::base64Encode(bytes);
  fuzz::require(encoded.size() == (size + 2) / 3 * 4, "four characters for every three bytes");
  fuzz::require(common::base64Decode(encoded) == std::string(bytes), "bytes round-trip");

  if (const std::optional<std::string> decoded = common::base64Decode(bytes)) {
    fuzz::require(common::base64Encode(*decoded) == bytes,
                  "a text that decodes is the encoding of its bytes");
  }
  return 0;
}
