#include "drevon/history/history_unicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace drevon {
namespace {

TEST(HistoryUnicodeTest, RegexFindsAnswersAbsentWhenThePatternCannotCompileOrRun) {
  EXPECT_EQ(regexFinds("(?i)token", "Access TOKEN"), std::optional<bool>(true));
  EXPECT_EQ(regexFinds("(?i)token", "Search"), std::optional<bool>(false));
  EXPECT_EQ(regexFinds("(", "text"), std::nullopt);
  // Backtracking over this much text exhausts the matcher's stack: no verdict, not "not found".
  const std::string longRun(2'000'000, 'a');
  EXPECT_EQ(regexFinds("(a|aa)*b", longRun), std::nullopt);
  EXPECT_EQ(regexMatchesWhole("(a|aa)*b", longRun), std::nullopt);
}

}  // namespace
}  // namespace drevon
