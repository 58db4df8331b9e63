#include "drevon/history/history_unicode.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace drevon {
namespace {

// Answers the matcher's verdict, or absent when the pattern fails to compile or to run.
template <typename Test>
std::optional<bool> withMatcher(std::string_view pattern, std::string_view text, Test test) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = icuText(text);
  icu::RegexMatcher matcher(icuText(pattern), input, 0, status);
  if (U_FAILURE(status)) return std::nullopt;
  const bool found = test(matcher, status);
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

std::optional<bool> regexFinds(std::string_view pattern, std::string_view text) {
  return withMatcher(pattern, text, [](icu::RegexMatcher& matcher, UErrorCode& status) {
    return matcher.find(status) != 0;
  });
}

std::optional<bool> regexMatchesWhole(std::string_view pattern, std::string_view text) {
  return withMatcher(pattern, text, [](icu::RegexMatcher& matcher, UErrorCode& status) {
    return matcher.matches(status) != 0;
  });
}

}  // namespace drevon
