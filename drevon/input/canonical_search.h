#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <unicode/unistr.h>

// Finding a text in a value where canonically equivalent character sequences match ("e" with a
// combining acute matches "é"), as a user reading the two would. Occurrences begin and end only
// where the value's normalisation allows a cut, so a base letter is never found apart from the
// marks that combine with it, and a surrogate pair is never split.
//
// Thread-safety: a CanonicalSearch is used by one thread; canonicallyEqual is pure.

namespace drevon {

class CanonicalSearch {
 public:
  struct Occurrence {
    std::int32_t location = 0;  // UTF-16 units of the value
    std::int32_t length = 0;    // may differ from the text's own length
    bool operator==(const Occurrence&) const = default;
  };

  // REQUIRES: text is not empty.
  CanonicalSearch(const icu::UnicodeString& value, const icu::UnicodeString& text);
  CanonicalSearch(const CanonicalSearch&) = delete;
  CanonicalSearch& operator=(const CanonicalSearch&) = delete;

  // The next occurrence, in order of location; overlapping ones are all found. Absent once none
  // is left.
  std::optional<Occurrence> next();

 private:
  // The value decomposed, and for each of its offsets the value's unit where a cut is allowed
  // there (-1 elsewhere).
  icu::UnicodeString decomposedValue_;
  std::vector<std::int32_t> valueUnitAt_;
  icu::UnicodeString pattern_;
  // The pattern's failure function: the longest proper border of each of its prefixes.
  std::vector<std::int32_t> border_;
  std::int32_t scanned_ = 0;
  std::int32_t matched_ = 0;
};

// True when the two texts are canonically equivalent.
bool canonicallyEqual(const icu::UnicodeString& a, const icu::UnicodeString& b);

}  // namespace drevon
