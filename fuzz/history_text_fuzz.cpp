// Arbitrary text through the history's cleaner, as every captured string passes it: the first
// byte picks the limit, the rest is the text (captured strings are UTF-8, so its bytes are
// repaired first). Nothing the cleaner returns is left for its own tests to redact, and a text
// cut back to the limit is cut between user-perceived characters, as late as the limit allows.

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "common/text.h"
#include "drevon/history/history_text.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

std::size_t limitOf(std::uint8_t selector) {
  if (selector < 200) return selector;
  return selector < 228 ? drevon::HistoryText::kNameLimit : drevon::HistoryText::kValueLimit;
}

// The UTF-16 offsets of the user-perceived character boundaries around `at`: whether it is one,
// and the one after it.
struct Boundaries {
  bool atBoundary = false;
  std::int32_t next = 0;
};

Boundaries boundariesAround(const std::string& text, std::int32_t at) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  fuzz::require(U_SUCCESS(status), "ICU gives a character break iterator");
  const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  characters->setText(units);
  Boundaries found;
  found.atBoundary = characters->isBoundary(at) != 0;
  found.next = characters->following(at);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = limitOf(data[0]);
  const std::string text = common::repairedUtf8(fuzz::text(data + 1, size - 1));

  const std::optional<std::string> cleaned = drevon::HistoryText::clean(text, limit);
  if (common::utf16Length(text) > limit) {
    fuzz::require(!cleaned, "a text over the limit is refused");
    return 0;
  }
  fuzz::require(cleaned.has_value(), "a text within the limit is cleaned");
  fuzz::require(common::isValidUtf8(*cleaned), "the cleaned text is UTF-8");
  fuzz::require(common::utf16Length(*cleaned) <= limit, "the cleaned text is within the limit");

  // The same text redacted without a limit: the cleaned text is the longest run of its whole
  // characters that fits.
  const std::optional<std::string> whole = drevon::HistoryText::clean(text, kUnlimited);
  fuzz::require(whole.has_value(), "a text is cleaned without a limit");
  fuzz::require(whole->starts_with(*cleaned), "the limit only cuts the end");
  if (*whole != *cleaned) {
    const auto cut = static_cast<std::int32_t>(common::utf16Length(*cleaned));
    const Boundaries boundaries = boundariesAround(*whole, cut);
    fuzz::require(boundaries.atBoundary, "the cut falls between user-perceived characters");
    fuzz::require(static_cast<std::size_t>(boundaries.next) > limit,
                  "the cut keeps every character that fits");
  }
  fuzz::require(drevon::HistoryText::clean(*whole, kUnlimited) == *whole,
                "nothing the cleaner returns is left for its tests to redact");
  return 0;
}
