#include "drevon/history/history_unicode.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drevon/history/history_threads_test_support.h"

namespace drevon {
namespace {

TEST(HistoryUnicodeTest, LowercasedMapsEveryScriptByTheRootLocale) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"Password", "password"},
      {"ÄÖÜ ÉCOLE", "äöü école"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"İstanbul", "i̇stanbul"},  // the root locale keeps the dot, as a Turkish one would not
      {"ПАРОЛЬ", "пароль"},
      {"a\xff"
       "B",
       "a\uFFFD"
       "b"},  // not UTF-8: the byte is replaced
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(drevon::lowercased(text), lower) << text;
}

TEST(HistoryUnicodeTest, PatternAnswersAbsentWhenItCannotCompileOrRun) {
  const HistoryPattern token("(?i)token");
  EXPECT_EQ(token.finds("Access TOKEN"), std::optional<bool>(true));
  EXPECT_EQ(token.finds("Search"), std::optional<bool>(false));
  EXPECT_EQ(HistoryPattern("(").finds("text"), std::nullopt);
  EXPECT_EQ(HistoryPattern("(").matchesWhole("text"), std::nullopt);
  // Backtracking over this much text exhausts the matcher's stack: no verdict, not "not found".
  const std::string longRun(2'000'000, 'a');
  const HistoryPattern backtracking("(a|aa)*b");
  EXPECT_EQ(backtracking.finds(longRun), std::nullopt);
  EXPECT_EQ(backtracking.matchesWhole(longRun), std::nullopt);
  // One failed match leaves the compiled pattern as it was for the next.
  EXPECT_EQ(backtracking.matchesWhole("aaab"), std::optional<bool>(true));
}

// One compiled pattern serves every thread at once, each with its own matcher and verdict.
TEST(HistoryUnicodeTest, PatternAnswersConcurrentCallersAlike) {
  const HistoryPattern pattern("(?i)\\bpass(?:word|code)\\b");
  const std::string texts[] = {"Enter PASSWORD", "passport number", "Passcode", "bypass words"};
  const std::optional<bool> found[] = {true, false, true, false};

  const auto allFoundAsExpected = [&] {
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      if (pattern.finds(texts[i]) != found[i]) return false;
    }
    return true;
  };
  EXPECT_EQ(falseAnswersFromThreadsAtOnce(200, allFoundAsExpected), 0);
}

}  // namespace
}  // namespace drevon
