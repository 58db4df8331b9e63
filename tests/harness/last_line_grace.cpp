#include "tests/harness/last_line_grace.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace harness {

const std::vector<LastLineMoment>& lastLineMoments() {
  static const std::vector<LastLineMoment> moments{
      {.name = "within the grace", .readWithinTheGrace = true},
      {.name = "once the program has begun to end"},
      {.name = "as the end of the grace is sent", .readAsTheEndIsSent = true},
      {.name = "as the end of the grace is answered", .readAfterTheAnswer = 0},
      {.name = "0.5 ms after the end of the grace", .readAfterTheAnswer = 0.5e-3},
      {.name = "1 ms after the end of the grace", .readAfterTheAnswer = 1e-3},
      {.name = "2 ms after the end of the grace", .readAfterTheAnswer = 2e-3},
  };
  return moments;
}

std::optional<std::string> expectTheLastLineWholeWithItsStatusOrNotAtAll(
    Program& program, const LastLineMoment& moment, double graceSeconds, double slackSeconds,
    int status) {
  SCOPED_TRACE(std::string("the host reads ") + moment.name);
  const double into = graceSeconds - 0.1;
  program.advance(into);
  // Nothing but the grace can end the program now, and it has not run out.
  EXPECT_FALSE(program.waitUntilEnding(0.2)) << "ending " << into << " s into the grace";
  if (!moment.readWithinTheGrace) {
    program.holdEnd();
    program.advanceWhile(graceSeconds - into + slackSeconds, [&] {
      if (moment.readAsTheEndIsSent) program.readWaiting();
    });
    if (moment.readAfterTheAnswer) {
      const auto at = std::chrono::steady_clock::now() +
                      std::chrono::duration<double>(*moment.readAfterTheAnswer);
      while (std::chrono::steady_clock::now() < at) std::this_thread::yield();
      program.readWaiting();
    }
    EXPECT_TRUE(program.waitUntilEnding()) << "still running after the grace";
  }
  program.readWaiting();  // lets a write still on its way through
  program.releaseEnd();
  std::vector<std::string> lines;
  while (const std::optional<std::string> next = program.skipFillLines()) lines.push_back(*next);
  const std::optional<int> ended = program.waitExit();
  EXPECT_TRUE(ended && WIFEXITED(*ended)) << "wait status " << ended.value_or(-1);
  const int exitStatus = ended && WIFEXITED(*ended) ? WEXITSTATUS(*ended) : -1;
  const bool came = !lines.empty();
  if (moment.readWithinTheGrace || moment.readOnceEnding()) {
    EXPECT_EQ(came, moment.readWithinTheGrace) << "the line, whatever the program's order";
  }
  EXPECT_LE(lines.size(), 1u) << "a line after the last";
  if (!came) {
    EXPECT_EQ(exitStatus, 1) << "no line, yet not a failure";
    return std::nullopt;
  }
  EXPECT_EQ(exitStatus, status) << "the whole line without its status";
  return lines.front();
}

}  // namespace harness
