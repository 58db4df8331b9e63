#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "drevon/core/icu_text.h"

// Case mapping and regular expressions over UTF-8 text, as the history's privacy rules apply
// them: ICU semantics ("\b" word boundaries, "\d" any decimal digit, "(?i)" case-insensitive).
//
// Thread-safety: pure functions; a HistoryPattern is immutable once made and may be matched from
// any number of threads at once.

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

// A regular expression compiled once. Each match makes its own matcher over the compiled form,
// which ICU never changes, so the rules that run on every capture step pay for the compile once.
class HistoryPattern {
 public:
  // A pattern that does not compile is kept as such: every match then answers absent.
  explicit HistoryPattern(std::string_view pattern);
  HistoryPattern(const HistoryPattern&) = delete;
  HistoryPattern& operator=(const HistoryPattern&) = delete;

  // Whether the pattern is found anywhere in the text; absent when the pattern did not compile
  // or the match could not run to an end.
  std::optional<bool> finds(std::string_view text) const;

  // Whether the pattern matches the whole text; absent as for finds().
  std::optional<bool> matchesWhole(std::string_view text) const;

  // A new matcher over text, which must outlive it; null with status set to the compile error
  // when the pattern did not compile.
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text,
                                             UErrorCode& status) const;

 private:
  UErrorCode compileStatus_ = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled_;
};

}  // namespace drevon
