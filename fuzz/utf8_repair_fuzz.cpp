// Arbitrary bytes through the UTF-8 repair and the text helpers built on the same decoding: the
// repair gives valid UTF-8, leaves valid text alone, is idempotent and agrees with ICU's
// conversion (one U+FFFD per maximal ill-formed subpart); lengths, trimming and clipping agree
// with ICU's view of the repaired text.

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_check.h"

namespace {

// ICU's reading of the bytes, each ill-formed subpart as U+FFFD, written back as UTF-8.
std::string icuRepaired(std::string_view bytes, std::int32_t& units) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                       0xFFFD, nullptr, &status);
  std::vector<UChar> buffer(static_cast<std::size_t>(length) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(buffer.data(), length + 1, &length, bytes.data(),
                       static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  fuzz::require(U_SUCCESS(status), "ICU converts any bytes");
  units = length;
  std::string text;
  icu::UnicodeString(buffer.data(), length).toUTF8String(text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  const std::string repaired = common::repairedUtf8(bytes);
  fuzz::require(common::isValidUtf8(repaired), "the repair gives valid UTF-8");
  fuzz::require(common::repairedUtf8(repaired) == repaired, "the repair is idempotent");
  if (common::isValidUtf8(bytes)) fuzz::require(repaired == bytes, "valid text is left alone");

  std::int32_t units = 0;
  fuzz::require(icuRepaired(bytes, units) == repaired, "the repair agrees with ICU");
  fuzz::require(common::utf16Length(repaired) == static_cast<std::size_t>(units),
                "the UTF-16 length agrees with ICU");

  const std::string trimmed = common::trimmedWhiteSpace(repaired);
  fuzz::require(repaired.find(trimmed) != std::string::npos, "trimming keeps a part of the text");
  fuzz::require(common::isBlank(repaired) == trimmed.empty(), "blank when nothing is left");
  const icu::UnicodeString trimmedUnits = icu::UnicodeString::fromUTF8(trimmed);
  if (!trimmed.empty()) {
    fuzz::require(!u_isUWhiteSpace(trimmedUnits.char32At(0)) &&
                      !u_isUWhiteSpace(trimmedUnits.char32At(trimmedUnits.length() - 1)),
                  "no white space is left at either end");
  }

  const std::size_t limit = size % 64;
  const std::string clipped = common::clipGraphemes(repaired, limit);
  fuzz::require(repaired.starts_with(clipped) && common::utf16Length(clipped) <= limit,
                "clipping keeps a prefix within the limit");
  fuzz::require(common::graphemeCount(clipped) <= common::graphemeCount(repaired),
                "clipping keeps whole characters");
  return 0;
}
