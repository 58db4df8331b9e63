#include "common/text.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

const std::string kFlagFr = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // 4 units
const std::string kFlagDe = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // 4 units
const std::string kGrin = "\xF0\x9F\x98\x80";                    // 2 units
// Man, ZWJ, woman, ZWJ, girl: one character of 8 units.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kThumbsMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";   // thumbs up + skin tone
const std::string kAcute = "\xCC\x81";                                  // combining U+0301
const std::string kHangulGak = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";  // three conjoining jamo

TEST(Utf8Validity, AcceptsWellFormedAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case kCases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC " + kGrin, true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xEF\xBF\xBF", true},      // U+FFFF
      {"\xC3", false},
      {"\xC3(", false},
      {"\x80", false},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"abcdefgh\xC3\xA9ijklmnop", true},
      {"abcdefghijklmnop\xE2\x82", false},  // truncated after the eight-byte fast path
  };
  for (const Case& c : kCases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8Repair, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3(", r + "("},
      {"\xE2\x82", r},  // a truncated three-byte sequence is one part
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
      {"\xF0\x9F\x98", r},
      {"\xE0\x80\xAF", r + r + r},          // overlong: the lead and each byte alone
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},
      {std::string("a\0\xFF", 3), std::string("a\0", 2) + r},
  };
  for (const auto& [text, repaired] : cases) {
    EXPECT_EQ(repairedUtf8(text), repaired) << text;
    EXPECT_TRUE(isValidUtf8(repairedUtf8(text)));
  }
}

TEST(Utf16Length, CountsUtf16Units) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  const Case kCases[] = {
      {"", 0},      {"abc", 3},   {"\xC3\xA9", 1},   {"\xE2\x82\xAC", 1},
      {kGrin, 2},   {kFlagFr, 4}, {"e" + kAcute, 2}, {"\xE4\xB8\xAD\xE6\x96\x87", 2},
      {kFamily, 8}, {"\xFF", 1},  {"a\xC3", 2},
  };
  for (const Case& c : kCases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(WhiteSpace, TrimsTheWhiteSpacePropertyAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case kCases[] = {
      {"", ""},
      {" ", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\xC2\x85"
       "a\xC2\xA0",
       "a"},                                                       // U+0085, U+00A0
      {"\xE2\x80\xA8\xE3\x80\x80x\xE2\x80\xA9\xE2\x80\xAF", "x"},  // U+2028 U+3000, U+2029 U+202F
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x81\x9Fx", "x"},  // U+1680 U+2000 U+200A U+205F
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                          // nor U+FEFF
      {"\x1F"
       "x\x1C",
       "\x1F"
       "x\x1C"},  // nor the separators
      {"a\xE3\x80\x80"
       "b",
       "a\xE3\x80\x80"
       "b"},
      {" \xFF ", "\xFF"},
      {"\xA0 x", "\xA0 x"},  // a stray continuation byte is not U+00A0
      {"x \xA0", "x \xA0"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(trimmedWhiteSpace(c.text), c.trimmed) << c.text;
    EXPECT_EQ(isBlank(c.text), c.trimmed.empty()) << c.text;
  }
}

struct ClipCase {
  const char* name;
  std::string text;
  std::size_t maxUnits;
  std::string expected;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class ClipGraphemesTest : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipGraphemesTest, ClipsBetweenCharacters) {
  const ClipCase& c = GetParam();
  EXPECT_EQ(clipGraphemes(c.text, c.maxUnits), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipGraphemesTest,
    testing::Values(ClipCase{"ShortTextUnchanged", "hello", 10, "hello"},
                    ClipCase{"AsciiCut", "hello", 3, "hel"}, ClipCase{"ZeroUnits", "hello", 0, ""},
                    ClipCase{"EmojiThatWouldEndAboveLimitDropped", std::string(511, 'a') + kGrin,
                             512, std::string(511, 'a')},
                    ClipCase{"EmojiThatFitsKept", std::string(510, 'a') + kGrin, 512,
                             std::string(510, 'a') + kGrin},
                    ClipCase{"CarriageReturnLineFeedIsOneCharacter", "ab\r\ncd", 3, "ab"},
                    ClipCase{"CarriageReturnLineFeedKeptWhole", "ab\r\ncd", 4, "ab\r\n"},
                    ClipCase{"FlagsNeverSplit", kFlagFr + kFlagDe, 7, kFlagFr},
                    ClipCase{"FlagDroppedWhole", kFlagFr, 3, ""},
                    ClipCase{"ZwjSequenceNeverSplit", "x" + kFamily, 8, "x"},
                    ClipCase{"ZwjSequenceKeptWhole", "x" + kFamily + "y", 9, "x" + kFamily},
                    ClipCase{"SkinToneNeverSplit", kThumbsMedium + "!", 3, ""},
                    ClipCase{"CombiningMarkStaysWithBase", "e" + kAcute + "e" + kAcute, 3,
                             "e" + kAcute},
                    ClipCase{"CombiningMarkOnAsciiBase", "abc" + kAcute, 3, "ab"},
                    ClipCase{"HangulSyllableOfJamo", kHangulGak + "a", 3, kHangulGak},
                    ClipCase{"CjkOneUnitEach", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6",
                             2, "\xE4\xB8\xAD\xE6\x96\x87"},
                    ClipCase{"MixedText", "a" + kGrin + "b", 2, "a"}),
    [](const testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

TEST(ClipGraphemes, EveryLimitGivesAGrowingPrefixWithinTheLimit) {
  const std::string text =
      "a" + kFlagFr + "e" + kAcute + "\r\n" + kFamily + "\xE4\xB8\xAD" + kGrin + kHangulGak + "z";
  std::string previous;
  for (std::size_t max = 0; max <= utf16Length(text) + 1; ++max) {
    const std::string clipped = clipGraphemes(text, max);
    EXPECT_LE(utf16Length(clipped), max);
    EXPECT_EQ(text.compare(0, clipped.size(), clipped), 0) << max;
    EXPECT_GE(clipped.size(), previous.size()) << max;
    EXPECT_EQ(previous.compare(0, previous.size(), clipped, 0, previous.size()), 0) << max;
    previous = clipped;
  }
  EXPECT_EQ(previous, text);
}

}  // namespace
}  // namespace common

namespace common {
namespace {

TEST(GraphemeCount, CountsUserPerceivedCharacters) {
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount("a\r\nb"), 3u);
  EXPECT_EQ(graphemeCount("e\xCC\x81"), 1u);                                 // e + combining acute
  EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xC3\xA9"), 2u);  // thumbs up + tone, é
}

}  // namespace
}  // namespace common
