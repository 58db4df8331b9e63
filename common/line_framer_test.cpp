#include "common/line_framer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace common {
namespace {

constexpr const char* kOverflow = "<overflow>";

// Runs a framer over the input cut into chunks of the given size (0: all at once) and records
// lines and overflows in order.
std::vector<std::string> frame(std::size_t maxLineBytes, std::string_view input,
                               std::size_t chunk = 0, bool finish = true) {
  std::vector<std::string> events;
  LineFramer framer(maxLineBytes, {[&](std::string_view line) { events.emplace_back(line); },
                                   [&] { events.emplace_back(kOverflow); }});
  if (chunk == 0) chunk = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += chunk) framer.feed(input.substr(at, chunk));
  if (finish) framer.finish();
  return events;
}

using Events = std::vector<std::string>;

TEST(LineFramer, CutsAtNewlinesAndSkipsEmptyLines) {
  EXPECT_EQ(frame(16, "a\nbb\n\n\nccc\n"), (Events{"a", "bb", "ccc"}));
  EXPECT_EQ(frame(16, "\n\n"), Events{});
  EXPECT_EQ(frame(16, "\r\n x \n"), (Events{"\r", " x "}));
}

TEST(LineFramer, LineOfExactlyTheMaximumPasses) {
  EXPECT_EQ(frame(4, "abcd\nef\n"), (Events{"abcd", "ef"}));
  EXPECT_EQ(frame(4, "abcd\nef\n", 1), (Events{"abcd", "ef"}));
}

TEST(LineFramer, LongerLineOverflowsOnceAndTheNextLineIsRead) {
  EXPECT_EQ(frame(4, "abcde\nxy\n"), (Events{kOverflow, "xy"}));
  EXPECT_EQ(frame(4, std::string(10000, 'z') + "\nxy\n", 3), (Events{kOverflow, "xy"}));
  EXPECT_EQ(frame(4, "ok\nabcde\nabcdefgh\n\nxy\n"), (Events{"ok", kOverflow, kOverflow, "xy"}));
  EXPECT_EQ(frame(0, "a\n\nb\n"), (Events{kOverflow, kOverflow}));
}

TEST(LineFramer, OverflowDropsTheRestOfTheLineAcrossFeeds) {
  std::vector<std::string> events;
  LineFramer framer(4, {[&](std::string_view line) { events.emplace_back(line); },
                        [&] { events.emplace_back(kOverflow); }});
  framer.feed("abc");
  framer.feed("de");
  EXPECT_EQ(events, Events{kOverflow});
  framer.feed("fgh");
  framer.feed("ij\nok");
  framer.feed("\n");
  EXPECT_EQ(events, (Events{kOverflow, "ok"}));
}

TEST(LineFramer, FinishDeliversALastUnterminatedLineUnlessItOverflowed) {
  EXPECT_EQ(frame(4, "a\nlast"), (Events{"a", "last"}));
  EXPECT_EQ(frame(4, "a\nabcd"), (Events{"a", "abcd"}));
  EXPECT_EQ(frame(4, "a\nabcde"), (Events{"a", kOverflow}));
  EXPECT_EQ(frame(4, "a\nlast", 0, false), Events{"a"});
}

TEST(LineFramer, ChunkingDoesNotChangeTheResult) {
  const std::string kInputs[] = {
      "one\ntwo\n\nthree",
      "abcd\nabcde\nabcdefghijkl\nxy\n\n\nz",
      "\n\nabcdefgh",
      std::string(9, 'q') + "\n" + std::string(8, 'r') + "\n" + std::string(8, 's'),
  };
  for (const std::string& input : kInputs) {
    const Events whole = frame(8, input);
    for (std::size_t chunk : {1, 2, 3, 5, 8, 9}) {
      EXPECT_EQ(frame(8, input, chunk), whole) << input << " in chunks of " << chunk;
    }
  }
}

}  // namespace
}  // namespace common
