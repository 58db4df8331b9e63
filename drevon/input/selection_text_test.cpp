#include "drevon/input/selection_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "drevon/core/failure.h"

namespace drevon {
namespace {

using Mode = SelectionText::Mode;

std::optional<platform::AXRange> resolve(const std::string& value, const std::string& text,
                                         const std::optional<std::string>& prefix = std::nullopt,
                                         const std::optional<std::string>& suffix = std::nullopt,
                                         Mode mode = Mode::text) {
  return SelectionText::resolve(value, text, prefix, suffix, mode, [] {});
}

struct ResolveCase {
  const char* name;
  std::string value;
  std::string text;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  Mode mode;
  std::optional<platform::AXRange> range;
};

std::ostream& operator<<(std::ostream& out, const ResolveCase& c) { return out << c.name; }

class SelectionTextResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(SelectionTextResolveTest, FindsTheOneQualifyingOccurrence) {
  const ResolveCase& c = GetParam();
  const std::optional<platform::AXRange> range =
      resolve(c.value, c.text, c.prefix, c.suffix, c.mode);
  ASSERT_EQ(range.has_value(), c.range.has_value());
  if (range) {
    EXPECT_EQ(range->location, c.range->location);
    EXPECT_EQ(range->length, c.range->length);
  }
}

using R = platform::AXRange;
constexpr auto none = std::nullopt;

std::string caseName(const testing::TestParamInfo<ResolveCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Anchoring, SelectionTextResolveTest,
    testing::Values(
        ResolveCase{"Unique", "say hello", "hello", none, none, Mode::text, R{4, 5}},
        ResolveCase{"Missing", "say hello", "bye", none, none, Mode::text, none},
        ResolveCase{"EmptyText", "say hello", "", none, none, Mode::text, none},
        ResolveCase{"TwiceInARow", "abcabc", "abc", none, none, Mode::text, none},
        ResolveCase{"SuffixKeepsTheFirst", "abcabc", "abc", none, "abc", Mode::text, R{0, 3}},
        ResolveCase{"PrefixKeepsTheSecond", "abcabc", "abc", "abc", none, Mode::text, R{3, 3}},
        ResolveCase{"OverlappingOccurrences", "aaa", "aa", none, none, Mode::text, none},
        ResolveCase{"OverlapResolvedByPrefix", "aaa", "aa", "a", none, Mode::text, R{1, 2}},
        ResolveCase{"PrefixSelectsTheExactRange", "one two one three", "one", "two ", none,
                    Mode::text, R{8, 3}},
        ResolveCase{"PrefixAndSuffixTogether", "a-x-b a-x-c b-x-c", "x", "a-", "-c", Mode::text,
                    R{8, 1}},
        ResolveCase{"PrefixLongerThanTheTextBefore", "ab cd", "cd", "zab ", none, Mode::text, none},
        ResolveCase{"SuffixLongerThanTheTextAfter", "ab cd", "ab", none, " cde", Mode::text, none},
        ResolveCase{"EmptyPrefixConstrainsNothing", "abcabc", "abc", "", none, Mode::text, none},
        ResolveCase{"EmptySuffixConstrainsNothing", "abc", "b", none, "", Mode::text, R{1, 1}},
        ResolveCase{"PrefixIsCaseSensitive", "Say say", "say", "S", none, Mode::text, none},
        ResolveCase{"CursorBefore", "the cat sat", "cat", none, none, Mode::before, R{4, 0}},
        ResolveCase{"CursorAfter", "the cat sat", "cat", none, none, Mode::after, R{7, 0}},
        ResolveCase{"CursorAfterTheWholeValue", "cat", "cat", none, none, Mode::after, R{3, 0}},
        ResolveCase{"CursorBeforeAmbiguous", "cat cat", "cat", none, none, Mode::before, none}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Units, SelectionTextResolveTest,
                         testing::Values(
                             // U+1F600 is two UTF-16 units.
                             ResolveCase{"OutsideTheBmp", "a\U0001F600b\U0001F600c", "\U0001F600",
                                         "a", none, Mode::text, R{1, 2}},
                             ResolveCase{"AfterOutsideTheBmp", "a\U0001F600b\U0001F600c", "b", none,
                                         none, Mode::text, R{3, 1}},
                             ResolveCase{"CursorAfterOutsideTheBmp", "a\U0001F600b\U0001F600c",
                                         "\U0001F600", none, "c", Mode::after, R{6, 0}},
                             ResolveCase{"TwoByteCharacters", "\u00fcber \u00fcber", "\u00fcber",
                                         none, none, Mode::text, none},
                             ResolveCase{"CjkWithSuffix", "\u6771\u4eac\u3068\u6771\u5317",
                                         "\u6771", none, "\u5317", Mode::text, R{3, 1}}),
                         caseName);

INSTANTIATE_TEST_SUITE_P(
    CanonicalEquivalence, SelectionTextResolveTest,
    testing::Values(
        // The value holds e and a combining acute, the text the precomposed letter: the found
        // range is longer than the text.
        ResolveCase{"DecomposedValue", "cafe\u0301 bar", "caf\u00e9", none, none, Mode::text,
                    R{0, 5}},
        ResolveCase{"PrecomposedValue", "caf\u00e9 bar", "cafe\u0301", none, none, Mode::text,
                    R{0, 4}},
        ResolveCase{"CursorAfterDecomposed", "cafe\u0301 bar", "caf\u00e9", none, none, Mode::after,
                    R{5, 0}},
        ResolveCase{"BothFormsAreTwoOccurrences", "caf\u00e9 cafe\u0301", "caf\u00e9", none, none,
                    Mode::text, none},
        // A base letter is not found without the marks that combine with it.
        ResolveCase{"LetterWithoutItsMark", "cafe\u0301 cafe", "cafe", none, none, Mode::text,
                    R{6, 4}},
        ResolveCase{"PrecomposedLetterWithoutItsMark", "caf\u00e9 cafe", "cafe", none, none,
                    Mode::text, R{5, 4}},
        ResolveCase{"MarkAlone", "cafe\u0301", "\u0301", none, none, Mode::text, none},
        ResolveCase{"PartOfTheMarks", "q\u0307\u0323", "q\u0307", none, none, Mode::text, none},
        // Dot below and dot above in either order are the same text.
        ResolveCase{"MarksInAnotherOrder", "xq\u0307\u0323y", "q\u0323\u0307", none, none,
                    Mode::text, R{1, 3}},
        ResolveCase{"PrefixInAnotherOrder", "q\u0307\u0323x q\u0323x", "x", "q\u0323\u0307", none,
                    Mode::text, R{3, 1}},
        // The anchors are cut by units: a decomposed prefix is longer than the composed text.
        ResolveCase{"PrefixOfAnotherLength", "\u00e9x", "x", "e\u0301", none, Mode::text, none},
        ResolveCase{"HangulSyllableAndJamo", "\u1100\u1161 \uac01", "\uac00", none, none,
                    Mode::text, R{0, 2}},
        ResolveCase{"JamoInsideASyllable", "\uac00", "\u1100", none, none, Mode::text, none}),
    caseName);

TEST(SelectionTextTest, SearchesValuesUpToTheBoundOnly) {
  const std::size_t bound = SelectionText::kMaxValueUnits;
  const std::string longest = std::string(bound - 1, 'a') + "b";
  const std::optional<platform::AXRange> range = resolve(longest, "b");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->location, static_cast<std::int64_t>(bound - 1));
  EXPECT_FALSE(resolve(longest + "c", "c"));
  // The bound counts UTF-16 units: two for each character outside the BMP.
  const auto emoji = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "\U0001F600";
    return text;
  };
  EXPECT_TRUE(resolve("x" + emoji((bound - 2) / 2), "x"));
  EXPECT_FALSE(resolve("x" + emoji(bound / 2), "x"));
}

TEST(SelectionTextTest, AFullValueWithoutTheTextAnswersNone) {
  // Every unit starts a partial match of the text; a search that restarted at each would not
  // finish.
  const std::string value(SelectionText::kMaxValueUnits, 'a');
  EXPECT_FALSE(resolve(value, std::string(16383, 'a') + "b"));
  EXPECT_FALSE(resolve(value, std::string(16384, 'a')));
  EXPECT_FALSE(resolve(value, std::string(16384, 'a'), std::string(16384, 'b')));
}

// The checkpoint before every search step, as a stop request sees it.
TEST(SelectionTextTest, AStopEndsTheSearchAtTheNextStep) {
  std::string value;
  for (int i = 0; i < 1000; ++i) value += "x-";
  int calls = 0;
  const auto counting = [&] { ++calls; };
  // A prefix that no occurrence has: every occurrence is one more search.
  EXPECT_FALSE(SelectionText::resolve(value, "x", "y", std::nullopt, Mode::text, counting));
  EXPECT_GT(calls, 1000);

  calls = 0;
  const auto stopping = [&] {
    if (++calls == 5) fail("cancelled", "Session stopped");
  };
  try {
    SelectionText::resolve(value, "x", "y", std::nullopt, Mode::text, stopping);
    FAIL() << "the stop was not seen";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, "cancelled");
  }
  EXPECT_EQ(calls, 5);

  // The last checkpoint runs once the occurrence is known, before the range is given.
  calls = 0;
  ASSERT_TRUE(SelectionText::resolve("ab", "b", std::nullopt, std::nullopt, Mode::text, counting));
  const int all = calls;
  calls = 0;
  const auto stoppingLast = [&] {
    if (++calls == all) fail("cancelled", "Session stopped");
  };
  EXPECT_THROW(
      SelectionText::resolve("ab", "b", std::nullopt, std::nullopt, Mode::text, stoppingLast),
      Failure);
}

}  // namespace
}  // namespace drevon
