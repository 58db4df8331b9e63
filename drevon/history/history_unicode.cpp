#include "drevon/history/history_unicode.h"

#include <unicode/locid.h>

namespace drevon {
namespace {

// Answers the matcher's verdict, or absent when the pattern did not compile or the match failed.
template <typename Test>
std::optional<bool> verdict(const HistoryPattern& pattern, std::string_view text, Test test) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = icuText(text);
  const std::unique_ptr<icu::RegexMatcher> matcher = pattern.matcher(input, status);
  if (U_FAILURE(status)) return std::nullopt;
  const bool found = test(*matcher, status);
  if (U_FAILURE(status)) return std::nullopt;
  return found;
}

}  // namespace

std::string lowercased(std::string_view text) {
  icu::UnicodeString value = icuText(text);
  value.toLower(icu::Locale::getRoot());
  std::string result;
  value.toUTF8String(result);
  return result;
}

HistoryPattern::HistoryPattern(std::string_view pattern) {
  UParseError error;
  compiled_.reset(icu::RegexPattern::compile(icuText(pattern), 0, error, compileStatus_));
  if (U_FAILURE(compileStatus_)) compiled_.reset();
}

std::optional<bool> HistoryPattern::finds(std::string_view text) const {
  return verdict(*this, text, [](icu::RegexMatcher& matcher, UErrorCode& status) {
    return matcher.find(status) != 0;
  });
}

std::optional<bool> HistoryPattern::matchesWhole(std::string_view text) const {
  return verdict(*this, text, [](icu::RegexMatcher& matcher, UErrorCode& status) {
    return matcher.matches(status) != 0;
  });
}

std::unique_ptr<icu::RegexMatcher> HistoryPattern::matcher(const icu::UnicodeString& text,
                                                           UErrorCode& status) const {
  if (U_FAILURE(status)) return nullptr;
  if (!compiled_) {
    status = compileStatus_;
    return nullptr;
  }
  std::unique_ptr<icu::RegexMatcher> made(compiled_->matcher(text, status));
  if (U_FAILURE(status)) made.reset();
  return made;
}

}  // namespace drevon
