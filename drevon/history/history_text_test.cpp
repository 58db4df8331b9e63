#include "drevon/history/history_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "drevon/history/history_threads_test_support.h"

namespace drevon {
namespace {

const std::string kThumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, skin tone: 4 units
const std::string kAcute = "e\xCC\x81";                         // e + combining acute: 2 units

std::string repeat(const std::string& unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// Arabic-Indic digits of a number.
std::string arabicIndic(const std::string& digits) {
  std::string text;
  for (char c : digits) {
    text += "\xD9";
    text += static_cast<char>(0xA0 + (c - '0'));
  }
  return text;
}

TEST(HistoryTextTest, CleanRedactsSecretsTokensAndCards) {
  struct Case {
    std::string text;
    std::string cleaned;
  } cases[] = {
      {"plain text", "plain text"},
      {"  padded  ", "  padded  "},  // nothing is trimmed
      // Rule 4: keyword, separator, value.
      {"password: hunter2", "password=[redacted]"},
      {"PASSWORD = hunter2 next", "PASSWORD=[redacted] next"},
      {"Passwd:x", "Passwd=[redacted]"},
      {"api_key=abc123;rest", "api_key=[redacted];rest"},
      {"apikey=abc, more", "apikey=[redacted], more"},
      {"API-KEY: k", "API-KEY=[redacted]"},
      {"secret=s3cr3t", "secret=[redacted]"},
      {"access_token=t refresh-token=u", "access_token=[redacted] refresh-token=[redacted]"},
      {"accesstoken: t", "accesstoken=[redacted]"},
      {"password: \"correct horse battery\"", "password=[redacted]"},
      {"password: \"correct horse battery\" and more", "password=[redacted] and more"},
      {"secret='two words' ok", "secret=[redacted] ok"},
      {"password=\"quoted\"", "password=[redacted]"},
      {"password=\"unclosed value", "password=[redacted]"},
      {"secret: 'cut off here", "secret=[redacted]"},
      // A key that starts a word only once the token before it is redacted.
      {"Bearer abcdghijklmn\u200Dsk-aaaaaaaaaaa-aa4a", "Bearer [redacted]\u200D[redacted]"},
      // A quoted part inside or before the rest of a value does not end it.
      {"password: z\"hunter 2\" a", "password=[redacted] a"},
      {"password=ab'c,d'ef,gh", "password=[redacted],gh"},
      {"{\"password\": \"hunter2\", \"user\": \"me\"}",
       "{\"password=[redacted], \"user\": \"me\"}"},
      {"'api_key':'abc'", "'api_key=[redacted]"},
      {"secret=\"a b\"c; next", "secret=[redacted]; next"},
      {"my password is long", "my password is long"},  // no separator
      {"mypassword=x", "mypassword=x"},                // no word boundary before the keyword
      {"token=abc", "token=abc"},                      // not a rule-4 keyword
      // Rule 3: bearer values of 12 or more characters.
      {"Authorization: Bearer abcdefghijkl", "Authorization: Bearer [redacted]"},
      {"bearer   abc.def_ghi-jkl~+/==", "Bearer [redacted]"},
      {"Bearer abcdefghijk", "Bearer abcdefghijk"},
      // Rule 1: secret keys with 16 or more characters after the prefix.
      {"key sk-abcdefghijklmnop end", "key [redacted] end"},
      {"sk-proj-ABCDEFGHIJ_klmnop-1234", "[redacted]"},
      {"sk-abcdefghijklmno", "sk-abcdefghijklmno"},
      {"xsk-abcdefghijklmnopq", "xsk-abcdefghijklmnopq"},
      // Rule 2: access-key identifiers of exactly 16 characters after the prefix.
      {"id AKIAABCDEFGHIJKLMNOP.", "id [redacted]."},
      {"ASIA0123456789ABCDEF", "[redacted]"},
      {"AKIAABCDEFGHIJKLMNO", "AKIAABCDEFGHIJKLMNO"},
      {"AKIAABCDEFGHIJKLMNOPQ", "AKIAABCDEFGHIJKLMNOPQ"},
      {"akiaabcdefghijklmnop", "akiaabcdefghijklmnop"},
      // Card numbers: 13 to 19 digits that pass the Luhn check.
      {"card 4111 1111 1111 1111 ok", "card [redacted] ok"},
      {"card 4111 1111 1111 1112 ok", "card 4111 1111 1111 1112 ok"},
      {"4111-1111-1111-1111", "[redacted]"},
      {"4111111111111111 and 5500 0000 0000 0004", "[redacted] and [redacted]"},
      {"4111111111111111 and 4111111111111112", "[redacted] and 4111111111111112"},
      {"4222222222222", "[redacted]"},                   // 13 digits
      {"422222222222", "422222222222"},                  // 12 digits
      {"4111111111111111110", "[redacted]"},             // 19 digits
      {"41111111111111111110", "41111111111111111110"},  // 20 digits
      {"4111  1111 1111 1111", "4111  1111 1111 1111"},  // two separators in a row
      {arabicIndic("4111111111111111"), "[redacted]"},
      {arabicIndic("4111111111111112"), arabicIndic("4111111111111112")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryText::clean(c.text, 4096), c.cleaned) << c.text;
  }
}

TEST(HistoryTextTest, CleanRefusesLongTextsAndCutsAtCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::optional<std::string> cleaned;
  } cases[] = {
      {"abc", 2, std::nullopt},
      {"abc", 3, "abc"},
      {"", 0, ""},
      {repeat(kThumb, 2), 7, std::nullopt},  // 8 units
      {repeat(kThumb, 2), 8, repeat(kThumb, 2)},
      {"secret=ab", 9, "secret=[r"},
      // Redaction lengthens the text; the cut removes whole characters only.
      {"secret=x" + repeat(kThumb, 3), 20, "secret=[redacted]"},  // the value takes them
      {"secret=x " + repeat(kThumb, 3), 21, "secret=[redacted] "},
      {"secret=x " + repeat(kThumb, 3), 22, "secret=[redacted] " + kThumb},
      {"secret=x " + repeat(kAcute, 5), 19, "secret=[redacted] "},
      {"secret=x " + repeat(kAcute, 5), 20, "secret=[redacted] " + kAcute},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> cleaned = HistoryText::clean(c.text, c.limit);
    EXPECT_EQ(cleaned, c.cleaned) << c.text << " / " << c.limit;
    if (cleaned) {
      EXPECT_LE(common::utf16Length(*cleaned), c.limit);
    }
  }
}

// The capture thread and request threads clean at once; the compiled rules they share must give
// each the answer it would have alone.
TEST(HistoryTextTest, CleanGivesConcurrentCallersTheirOwnAnswers) {
  const std::string texts[] = {"password: hunter2", "card 4111 1111 1111 1111 ok",
                               "Bearer abcdghijklmn\u200Dsk-aaaaaaaaaaa-aa4a", "plain text"};
  std::vector<std::optional<std::string>> alone;
  for (const std::string& text : texts) alone.push_back(HistoryText::clean(text, 4096));

  const auto allAsAlone = [&] {
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      if (HistoryText::clean(texts[i], 4096) != alone[i]) return false;
    }
    return true;
  };
  EXPECT_EQ(falseAnswersFromThreadsAtOnce(50, allAsAlone), 0);
}

TEST(HistoryTextTest, RangeWithinBounds) {
  struct Case {
    std::int64_t location, length;
    bool present;
  } cases[] = {
      {0, 0, true},          {999999, 1, true},     {1000000, 0, true}, {0, 1000000, true},
      {999999, 2, false},    {1000001, 0, false},   {-1, 0, false},     {0, -1, false},
      {1, INT64_MAX, false}, {INT64_MIN, 0, false},
  };
  for (const auto& c : cases) {
    const std::optional<common::Json> range = HistoryText::range(c.location, c.length);
    ASSERT_EQ(range.has_value(), c.present) << c.location << "+" << c.length;
    if (range) {
      EXPECT_EQ(*range, (common::Json{{"location", c.location}, {"length", c.length}}));
    }
  }
}

}  // namespace
}  // namespace drevon
