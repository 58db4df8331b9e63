#include "drevon/input/canonical_search.h"

#include <unicode/normalizer2.h>
#include <unicode/utf16.h>

namespace drevon {
namespace {

// ICU's decomposition, or null when its data cannot be loaded; the search is then literal.
const icu::Normalizer2* decomposition() {
  static const icu::Normalizer2* const normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  return normalizer;
}

bool cutAllowedAt(const icu::UnicodeString& text, std::int32_t unit) {
  if (unit == 0 || unit == text.length()) return true;
  if (text.getChar32Start(unit) != unit) return false;
  const icu::Normalizer2* normalizer = decomposition();
  return normalizer == nullptr || normalizer->hasBoundaryBefore(text.char32At(unit));
}

// The next place after start where text may be cut. REQUIRES: start < text.length().
std::int32_t segmentEnd(const icu::UnicodeString& text, std::int32_t start) {
  std::int32_t unit = start + U16_LENGTH(text.char32At(start));
  while (!cutAllowedAt(text, unit)) unit += U16_LENGTH(text.char32At(unit));
  return unit;
}

// Text between two cuts decomposes on its own, so a text's decomposition is that of its
// segments one after the other.
icu::UnicodeString decomposedSegment(const icu::UnicodeString& text, std::int32_t start,
                                     std::int32_t end) {
  const icu::UnicodeString segment = text.tempSubStringBetween(start, end);
  const icu::Normalizer2* normalizer = decomposition();
  const UChar32 first = text.char32At(start);
  if (normalizer == nullptr || (end - start == U16_LENGTH(first) && normalizer->isInert(first))) {
    return segment;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result = normalizer->normalize(segment, status);
  return U_SUCCESS(status) ? result : segment;
}

// A text's decomposition, one unit at a time, made as far as it is read.
class Decomposed {
 public:
  Decomposed(const icu::UnicodeString& text, std::int32_t start) : text_(text), next_(start) {}

  // The next unit, or -1 at the end.
  std::int32_t read() {
    if (used_ == buffer_.length()) {
      if (next_ == text_.length()) return -1;
      const std::int32_t end = segmentEnd(text_, next_);
      buffer_ = decomposedSegment(text_, next_, end);
      next_ = end;
      used_ = 0;
    }
    return buffer_[used_++];
  }

 private:
  const icu::UnicodeString& text_;
  std::int32_t next_;
  icu::UnicodeString buffer_;
  std::int32_t used_ = 0;
};

}  // namespace

CanonicalSearch::CanonicalSearch(const icu::UnicodeString& value, const icu::UnicodeString& text) {
  for (Decomposed units(text, 0); true;) {
    const std::int32_t unit = units.read();
    if (unit < 0) break;
    pattern_.append(static_cast<char16_t>(unit));
  }
  valueUnitAt_.reserve(static_cast<std::size_t>(value.length()) + 1);
  for (std::int32_t start = 0; start < value.length();) {
    const std::int32_t end = segmentEnd(value, start);
    const icu::UnicodeString part = decomposedSegment(value, start, end);
    valueUnitAt_.push_back(start);
    valueUnitAt_.resize(valueUnitAt_.size() + static_cast<std::size_t>(part.length()) - 1, -1);
    decomposedValue_.append(part);
    start = end;
  }
  valueUnitAt_.push_back(value.length());

  border_.assign(static_cast<std::size_t>(pattern_.length()), 0);
  for (std::int32_t i = 1, k = 0; i < pattern_.length(); ++i) {
    while (k > 0 && pattern_[i] != pattern_[k]) k = border_[static_cast<std::size_t>(k) - 1];
    if (pattern_[i] == pattern_[k]) ++k;
    border_[static_cast<std::size_t>(i)] = k;
  }
}

std::optional<CanonicalSearch::Occurrence> CanonicalSearch::next() {
  const std::int32_t size = pattern_.length();
  if (size == 0) return std::nullopt;
  while (scanned_ < decomposedValue_.length()) {
    const char16_t unit = decomposedValue_[scanned_++];
    while (matched_ > 0 && pattern_[matched_] != unit) {
      matched_ = border_[static_cast<std::size_t>(matched_) - 1];
    }
    if (pattern_[matched_] == unit) ++matched_;
    if (matched_ < size) continue;
    matched_ = border_[static_cast<std::size_t>(size) - 1];
    const std::int32_t start = valueUnitAt_[static_cast<std::size_t>(scanned_ - size)];
    const std::int32_t end = valueUnitAt_[static_cast<std::size_t>(scanned_)];
    if (start >= 0 && end >= 0) return Occurrence{start, end - start};
  }
  return std::nullopt;
}

bool canonicallyEqual(const icu::UnicodeString& a, const icu::UnicodeString& b) {
  // The same units up to the first difference decompose the same up to the last cut before it,
  // which both texts allow there; only the rest is decomposed and compared.
  const std::int32_t shorter = std::min(a.length(), b.length());
  std::int32_t same = 0;
  while (same < shorter && a[same] == b[same]) ++same;
  if (same == a.length() && same == b.length()) return true;
  while (same > 0 && !(cutAllowedAt(a, same) && cutAllowedAt(b, same))) --same;
  Decomposed left(a, same);
  Decomposed right(b, same);
  while (true) {
    const std::int32_t unit = left.read();
    if (unit != right.read()) return false;
    if (unit < 0) return true;
  }
}

}  // namespace drevon
