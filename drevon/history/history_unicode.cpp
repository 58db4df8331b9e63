#include "drevon/history/history_unicode.h"

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <new>
#include <string>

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
  const icu::UnicodeString value = icuText(text);
  if (value.isBogus()) throw std::bad_alloc();
  // Through the C function, which says when memory ran out: icu::Locale::getRoot(), made on first
  // use, then hands out a null reference. The root locale's mapping fails for nothing else.
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length =
      u_strToLower(nullptr, 0, value.getBuffer(), value.length(), "", &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) throw std::bad_alloc();
  std::u16string lower(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), length, value.getBuffer(), value.length(), "", &status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  std::string result;
  icu::UnicodeString(false, lower.data(), length).toUTF8String(result);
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
