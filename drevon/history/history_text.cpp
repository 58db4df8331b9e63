#include "drevon/history/history_text.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "common/text.h"
#include "drevon/history/history_unicode.h"

namespace drevon {
namespace {

struct Rule {
  const char* pattern;
  const char* replacement;
};

// A value runs to white space, a comma or a semicolon outside quotes: a quoted part is consumed
// up to its closing quote, or to the end when the quote never closes (a text cut inside the
// secret), so a secret with spaces or quotes in it (z"hunter 2", "a"b) leaves nothing behind. A
// quoted key ({"password": "x"}) is a key too.
constexpr std::array<Rule, 4> kRules{{
    {"\\bsk-(?:proj-)?[A-Za-z0-9_-]{16,}\\b", "[redacted]"},
    {"\\b(?:AKIA|ASIA)[A-Z0-9]{16}\\b", "[redacted]"},
    {"(?i)\\bBearer\\s+[A-Za-z0-9._~+/\\-]{12,}=*", "Bearer [redacted]"},
    {"(?i)\\b(password|passwd|api[_-]?key|secret|(?:access|refresh)[_-]?token)[\"']?\\s*[:=]\\s*"
     "(?:\"[^\"]*\"?|'[^']*'?|[^\\s\"',;])+",
     "$1=[redacted]"},
}};

constexpr const char* kCardPattern = "\\b(?:\\d[ -]?){12,18}\\d\\b";
constexpr std::string_view kRedacted = "[redacted]";
constexpr std::int64_t kMaxRange = 1000000;
constexpr int kMaxPasses = 8;

// Luhn mod 10 over the decimal digits of the text, from the rightmost leftwards.
bool passesLuhn(const icu::UnicodeString& text) {
  std::vector<int> digits;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) digits.push_back(u_charDigitValue(c));
    i += U16_LENGTH(c);
  }
  int sum = 0;
  bool doubled = false;
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
    int value = *digit;
    if (doubled) {
      value *= 2;
      if (value > 9) value -= 9;
    }
    sum += value;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

// The rules and the card pattern, compiled once. Never destroyed: the capture thread may still
// clean a text while the process exits.
class Redaction {
 public:
  static const Redaction& compiled() {
    static const Redaction* const redaction = new Redaction();
    return *redaction;
  }

  // The rules in turn, then the cards.
  std::optional<icu::UnicodeString> redact(const icu::UnicodeString& text) const {
    std::optional<icu::UnicodeString> current = text;
    for (const CompiledRule& rule : rules_) {
      current = replaceAll(rule, *current);
      if (!current) return std::nullopt;
    }
    return redactCards(std::move(*current));
  }

 private:
  struct CompiledRule {
    explicit CompiledRule(const Rule& rule)
        : pattern(rule.pattern), replacement(icu::UnicodeString(rule.replacement)) {}
    HistoryPattern pattern;
    icu::UnicodeString replacement;
  };

  Redaction()
      : rules_(compile(std::make_index_sequence<kRules.size()>())),
        cards_(kCardPattern),
        redacted_(icuText(kRedacted)) {}

  template <std::size_t... Index>
  static std::array<CompiledRule, kRules.size()> compile(std::index_sequence<Index...>) {
    return {CompiledRule(kRules[Index])...};
  }

  static std::optional<icu::UnicodeString> replaceAll(const CompiledRule& rule,
                                                      const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher = rule.pattern.matcher(text, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Most texts hold nothing to redact: one search tells, without building a copy.
    const bool found = matcher->find(status);
    if (U_FAILURE(status)) return std::nullopt;
    if (!found) return text;
    icu::UnicodeString result = matcher->replaceAll(rule.replacement, status);
    if (U_FAILURE(status)) return std::nullopt;
    return result;
  }

  // Replaces every card number that passes the checksum, last match first.
  std::optional<icu::UnicodeString> redactCards(icu::UnicodeString text) const {
    std::vector<std::pair<int32_t, int32_t>> matches;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher = cards_.matcher(text, status);
    if (U_FAILURE(status)) return std::nullopt;
    while (matcher->find(status) && U_SUCCESS(status)) {
      matches.emplace_back(matcher->start(status), matcher->end(status));
    }
    if (U_FAILURE(status)) return std::nullopt;
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
      const int32_t length = match->second - match->first;
      if (passesLuhn(icu::UnicodeString(text, match->first, length))) {
        text.replace(match->first, length, redacted_);
      }
    }
    return text;
  }

  std::array<CompiledRule, kRules.size()> rules_;
  HistoryPattern cards_;
  icu::UnicodeString redacted_;
};

}  // namespace

std::optional<std::string> HistoryText::clean(std::string_view text, std::size_t limit) {
  if (common::utf16Length(text) > limit) return std::nullopt;
  // A replacement can make a word boundary that lets a rule match where it did not before (in
  // "Bearer abcdefghijkl\u200Dsk-..." the key starts a word only once the token is gone), so the
  // passes repeat until one changes nothing; a text that never settles is not captured.
  std::optional<icu::UnicodeString> current = icuText(text);
  for (int pass = 0;; ++pass) {
    if (pass == kMaxPasses) return std::nullopt;
    std::optional<icu::UnicodeString> next = Redaction::compiled().redact(*current);
    if (!next) return std::nullopt;
    if (*next == *current) {
      // Nothing redacted and nothing repaired: the text as given, already within the limit.
      if (pass == 0 && common::isValidUtf8(text)) return std::string(text);
      break;
    }
    current = std::move(next);
  }
  std::string result;
  current->toUTF8String(result);
  return common::clipGraphemes(result, limit);
}

std::optional<common::Json> HistoryText::range(std::int64_t location, std::int64_t length) {
  if (location < 0 || location > kMaxRange || length < 0 || length > kMaxRange - location) {
    return std::nullopt;
  }
  return common::Json{{"location", location}, {"length", length}};
}

}  // namespace drevon
