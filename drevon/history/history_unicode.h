#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "drevon/core/icu_text.h"

// Case mapping and regular expressions over UTF-8 text, as the history's privacy rules apply
// them: ICU semantics ("\b" word boundaries, "\d" any decimal digit, "(?i)" case-insensitive).
//
// Thread-safety: pure functions.

namespace drevon {

// The text in lower case (full Unicode mapping, no locale-specific rules).
std::string lowercased(std::string_view text);

// True when the text contains one of the words.
template <typename Words>
bool containsAny(std::string_view text, const Words& words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// Whether the pattern is found anywhere in the text; absent when the pattern does not compile.
std::optional<bool> regexFinds(std::string_view pattern, std::string_view text);

// Whether the pattern matches the whole text; absent when the pattern does not compile.
std::optional<bool> regexMatchesWhole(std::string_view pattern, std::string_view text);

}  // namespace drevon
