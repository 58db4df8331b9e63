#include "drevon/input/selection_text.h"

#include <cstdint>

#include "common/text.h"
#include "drevon/core/icu_text.h"
#include "drevon/input/canonical_search.h"

namespace drevon {
namespace {

std::optional<icu::UnicodeString> units(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return icuText(*text);
}

// Whether the units of value from start on, as many as anchor has, are equivalent to it.
bool anchoredAt(const icu::UnicodeString& value, std::int32_t start,
                const std::optional<icu::UnicodeString>& anchor) {
  if (!anchor) return true;
  if (start < 0 || start > value.length() - anchor->length()) return false;
  return canonicallyEqual(value.tempSubString(start, anchor->length()), *anchor);
}

}  // namespace

std::optional<platform::AXRange> SelectionText::resolve(std::string_view value,
                                                        std::string_view text,
                                                        const std::optional<std::string>& prefix,
                                                        const std::optional<std::string>& suffix,
                                                        Mode mode, const Checkpoint& checkpoint) {
  if (text.empty() || common::utf16Length(value) > kMaxValueUnits) return std::nullopt;
  checkpoint();
  const icu::UnicodeString content = icuText(value);
  const std::optional<icu::UnicodeString> before = units(prefix);
  const std::optional<icu::UnicodeString> after = units(suffix);
  const std::int32_t beforeLength = before ? before->length() : 0;
  CanonicalSearch search(content, icuText(text));
  std::optional<CanonicalSearch::Occurrence> found;
  while (true) {
    checkpoint();
    const std::optional<CanonicalSearch::Occurrence> occurrence = search.next();
    if (!occurrence) break;
    if (!anchoredAt(content, occurrence->location - beforeLength, before) ||
        !anchoredAt(content, occurrence->location + occurrence->length, after)) {
      continue;
    }
    if (found) return std::nullopt;
    found = occurrence;
  }
  if (!found) return std::nullopt;
  checkpoint();
  switch (mode) {
    case Mode::text:
      return platform::AXRange{found->location, found->length};
    case Mode::before:
      return platform::AXRange{found->location, 0};
    case Mode::after:
      return platform::AXRange{found->location + found->length, 0};
  }
  return std::nullopt;
}

}  // namespace drevon
