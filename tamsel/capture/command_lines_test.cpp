#include "tamsel/capture/command_lines.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/runtime/runtime_test_support.h"

namespace tamsel {
namespace {

using platform::sim::runtime::testing::eventually;

std::vector<std::string> framed(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  CommandLineFramer framer([&](const std::string& line) { lines.push_back(line); });
  for (const std::string& chunk : chunks) framer.consume(chunk);
  return lines;
}

TEST(CommandLineFramerTest, CutsTrimsAndSkipsAsTheListenersRead) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"two lines in one chunk", {"trigger\nlist-windows r7\n"}, {"trigger", "list-windows r7"}},
      {"a line across chunks", {"capture-win", "dow r7 42", "42\n"}, {"capture-window r7 4242"}},
      {"carriage return and spaces", {"  trigger \r\n"}, {"trigger"}},
      {"inner spaces stay", {"\tcapture-window  r7 4242 \n"}, {"capture-window  r7 4242"}},
      {"blank lines", {"\n\n   \n\t\r\n"}, {}},
      {"unicode white space", {"\u00a0\u2003trigger\u3000\u2028\n\u0085\u200a\n"}, {"trigger"}},
      {"not white space", {"\u200btrigger\n"}, {"\u200btrigger"}},
      {"invalid utf-8 dropped, the next line read",
       {"trig\xffger\n", "\xc3\n", "trigger\n"},
       {"trigger"}},
      {"a character split across chunks", {"caf\xc3", "\xa9\n"}, {"caf\u00e9"}},
      {"no line feed yet", {"trigger"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(framed(c.chunks), c.lines) << c.name;
}

TEST(CommandLineFramerTest, KeepsALongLineWhole) {
  const std::string id(1 << 20, 'x');  // far beyond any fixed buffer
  EXPECT_EQ(framed({"list-windows " + id.substr(0, 300000), id.substr(300000) + "\n"}),
            std::vector<std::string>{"list-windows " + id});
}

TEST(ReadCommandLinesTest, HandsLinesInOrderThenEndsWithoutTheUnterminatedRest) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::mutex lock;
  std::vector<std::string> lines;
  std::atomic<bool> ended{false};
  readCommandLines(
      fds[0],
      [&](const std::string& line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
      },
      [&] {
        std::lock_guard guard(lock);
        lines.push_back("<end>");
        ended = true;
      });
  const std::string input = "one\r\ntw";
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(lock);
    return lines.size() == 1;
  }));
  const std::string rest = "o\nthree";
  ASSERT_EQ(::write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(fds[1]);
  ASSERT_TRUE(eventually([&] { return ended.load(); }));
  std::lock_guard guard(lock);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "<end>"}));
  ::close(fds[0]);
}

}  // namespace
}  // namespace tamsel
