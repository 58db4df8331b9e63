// How the program ends: signals, end of input, a broken standard output, and what still answers
// while shutdown waits for the queued work.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const std::string kStatus = statusResult(true, true, kAccessibilityActions);

void expectExitedCleanly(harness::Program& program) {
  std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST(LifecycleTest, TerminationInterruptAndHangUpSignalsEndTheProgram) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    harness::Program drevon;
    drevon.writeLine(call("s", "t", "status"));
    EXPECT_EQ(drevon.readLine().value_or(""), resultReply("s", "status", kStatus));
    drevon.sendSignal(signal);
    expectExitedCleanly(drevon);
  }
}

TEST(LifecycleTest, EndOfInputEndsTheProgramAfterTheQueuedWork) {
  harness::Program drevon;
  holdQueue(drevon, 5);
  drevon.writeLine(call("queued", "t", "status"));
  drevon.closeStdin();
  // The held work ends only with this advance, which a program that had ended would not answer.
  ASSERT_TRUE(drevon.advanceUnlessEnded(5)) << "ended before its queued work";
  EXPECT_TRUE(isAppsListResult(drevon.readLine(), "hold"));
  EXPECT_EQ(drevon.readLine().value_or(""), resultReply("queued", "status", kStatus));
  EXPECT_EQ(drevon.readLine(), std::nullopt);
  expectExitedCleanly(drevon);
}

TEST(LifecycleTest, FailedWriteToStandardOutputEndsTheProgram) {
  harness::Program drevon;
  drevon.closeStdout();
  drevon.writeLine(call("s", "t", "status"));
  expectExitedCleanly(drevon);  // SIGPIPE is ignored: the write fails and shutdown follows
}

TEST(LifecycleTest, DuringShutdownQueuedWorkFinishesAndOnlyTheRecorderIsRefusedObservation) {
  harness::Program drevon;
  holdQueue(drevon, 5);
  drevon.writeLine(
      request("observe", "t", Json{{"method", "session.observe"}, {"sessionId", "S"}}));
  drevon.writeLine(call("queued", "t", "status"));
  awaitAccepted(drevon);
  drevon.sendSignal(SIGTERM);

  ASSERT_TRUE(awaitShutdownStarted(drevon));
  const Json observe{{"method", "activity.observe"}, {"epoch", "e"}, {"settings", Json::object()}};
  drevon.writeLine(request("other", "t", observe));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("other", "activity.observe", "unauthorized-session",
                       "Interaction observation belongs to the host recorder"));
  drevon.writeLine(call("stop", "t", "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("stop", "stop", "{\"stoppedSessionIds\":[]}"));
  // As above: the advance that lets the held work end is answered.
  ASSERT_TRUE(drevon.advanceUnlessEnded(5)) << "ended before its queued work";
  EXPECT_TRUE(isAppsListResult(drevon.readLine(), "hold"));
  EXPECT_EQ(drevon.readLine().value_or(""), errorReply("observe", "session.observe", "cancelled",
                                                       "Thread computer work was stopped"));
  EXPECT_EQ(drevon.readLine().value_or(""), resultReply("queued", "status", kStatus));
  expectExitedCleanly(drevon);
}

}  // namespace
}  // namespace drevon_e2e
