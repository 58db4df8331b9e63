#include "drevon/input/canonical_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drevon/core/icu_text.h"

namespace drevon {
namespace {

using Occurrence = CanonicalSearch::Occurrence;

std::vector<Occurrence> all(const std::string& value, const std::string& text) {
  CanonicalSearch search(icuText(value), icuText(text));
  std::vector<Occurrence> found;
  while (std::optional<Occurrence> occurrence = search.next()) found.push_back(*occurrence);
  EXPECT_FALSE(search.next());
  return found;
}

TEST(CanonicalSearchTest, FindsEveryOccurrenceInOrderOfLocation) {
  const std::tuple<std::string, std::string, std::vector<Occurrence>> cases[] = {
      {"aaaa", "aa", {{0, 2}, {1, 2}, {2, 2}}},
      {"abababa", "aba", {{0, 3}, {2, 3}, {4, 3}}},
      {"aabaabaaab", "aab", {{0, 3}, {3, 3}, {7, 3}}},
      {"", "a", {}},
      {"a", "ab", {}},
      {"\U0001F600\U0001F600", "\U0001F600", {{0, 2}, {2, 2}}},
      // A precomposed and a decomposed e with acute, each as long as it is in the value.
      {"\u00e9e\u0301\u00e9", "e\u0301", {{0, 1}, {1, 2}, {3, 1}}},
      {"e\u0301e", "e", {{2, 1}}},
      {"\u1e69", "s\u0323\u0307", {{0, 1}}},
      {"s\u0307\u0323s\u0323\u0307", "\u1e69", {{0, 3}, {3, 3}}},
  };
  for (const auto& [value, text, expected] : cases) {
    const std::vector<Occurrence> found = all(value, text);
    ASSERT_EQ(found.size(), expected.size()) << value << " / " << text;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].location, expected[i].location) << value << " / " << text << " #" << i;
      EXPECT_EQ(found[i].length, expected[i].length) << value << " / " << text << " #" << i;
    }
  }
}

TEST(CanonicalSearchTest, EquivalentTextsAreEqual) {
  EXPECT_TRUE(canonicallyEqual(icuText("caf\u00e9"), icuText("cafe\u0301")));
  EXPECT_TRUE(canonicallyEqual(icuText("q\u0307\u0323"), icuText("q\u0323\u0307")));
  EXPECT_TRUE(canonicallyEqual(icuText(""), icuText("")));
  // Texts alike up to a difference inside a run of marks, or at the very end.
  EXPECT_TRUE(canonicallyEqual(icuText("abq\u0307\u0323"), icuText("abq\u0323\u0307")));
  EXPECT_TRUE(canonicallyEqual(icuText("abc\u00e9"), icuText("abce\u0301")));
  EXPECT_FALSE(canonicallyEqual(icuText("abce"), icuText("abce\u0301")));
  EXPECT_FALSE(canonicallyEqual(icuText("\U0001F600"), icuText("\U0001F601")));
  EXPECT_FALSE(canonicallyEqual(icuText("cafe"), icuText("caf\u00e9")));
  // Compatibility forms are other text.
  EXPECT_FALSE(canonicallyEqual(icuText("\ufb01"), icuText("fi")));
  EXPECT_FALSE(canonicallyEqual(icuText("A"), icuText("a")));
}

}  // namespace
}  // namespace drevon
