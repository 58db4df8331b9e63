// The operation queue and the owner epochs: the pending cap, the age limit, the thread scope
// capacity and the cancellation of a stopped thread's queued work.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const std::string kStatus = statusResult(true, true, kAccessibilityActions);

TEST(OperationQueueTest, SixtyFifthRequestIsRefusedAtOnceWhileStopStillAnswers) {
  harness::Program drevon;
  holdQueue(drevon, 5);  // the running request counts as one of the 64
  for (int i = 1; i <= 63; ++i) drevon.writeLine(call("q" + std::to_string(i), "t", "status"));
  drevon.writeLine(call("full", "t", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("full", "status", "timeout", "Native operation queue is full"));
  drevon.writeLine(call("stop", "t", "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("stop", "stop", "{\"stoppedSessionIds\":[]}"));

  drevon.advance(5);
  EXPECT_TRUE(isAppsListResult(drevon.readLine(), "hold"));
  for (int i = 1; i <= 63; ++i) {
    const std::string id = "q" + std::to_string(i);
    EXPECT_EQ(drevon.readLine().value_or(""), resultReply(id, "status", kStatus));
  }
  // Once the queue drained, places are free again.
  drevon.writeLine(call("again", "t", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""), resultReply("again", "status", kStatus));
}

TEST(OperationQueueTest, RequestWhoseTurnComesFifteenSecondsAfterReceiptExpires) {
  struct Case {
    double held;
    bool expires;
  } cases[] = {{14, false}, {15, true}, {60, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    harness::Program drevon;
    holdQueue(drevon, c.held);
    drevon.writeLine(call("late", "t", "status"));
    drevon.writeLine(request("late-open", "t", Json{{"method", "session.open"}, {"target", 1}}));
    awaitAccepted(drevon);  // the receipt times are taken before the clock jumps
    drevon.advance(c.held);
    EXPECT_TRUE(isAppsListResult(drevon.readLine(), "hold"));
    if (c.expires) {
      EXPECT_EQ(
          drevon.readLine().value_or(""),
          errorReply("late", "status", "timeout", "Native request expired in the operation queue"));
      EXPECT_EQ(drevon.readLine().value_or(""),
                errorReply("late-open", "session.open", "timeout",
                           "Native request expired in the operation queue"));
    } else {
      EXPECT_EQ(drevon.readLine().value_or(""), resultReply("late", "status", kStatus));
      EXPECT_EQ(drevon.readLine().value_or(""),
                errorReply("late-open", "session.open", "invalid-request",
                           "Invalid object field: target"));
    }
  }
}

TEST(OperationQueueTest, StopCancelsOnlyTheThreadsQueuedSessionAndCaptureWork) {
  harness::Program drevon;
  holdQueue(drevon, 5);
  const Json open{{"method", "session.open"}, {"target", Json::object()}};
  const Json observe{{"method", "session.observe"}, {"sessionId", "S"}};
  const Json close{{"method", "session.close"}, {"sessionId", "S"}};
  const Json capture{{"method", "activity.capture"}, {"settings", disabledPassiveSettings()}};
  drevon.writeLine(request("open", "t", open));  // gives t an owner epoch
  drevon.writeLine(request("observe", "t", observe));
  drevon.writeLine(call("status", "t", "status"));
  drevon.writeLine(request("close", "t", close));
  drevon.writeLine(call("apps", "t", "apps.list"));
  drevon.writeLine(request("capture", "t", capture));
  drevon.writeLine(request("other", "u", observe));
  // v never opened nor captured: it has no epoch, so its stop leaves its queued work alone.
  drevon.writeLine(request("unscoped", "v", observe));

  drevon.writeLine(call("stop-t", "t", "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("stop-t", "stop", "{\"stoppedSessionIds\":[]}"));
  drevon.writeLine(call("stop-v", "v", "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("stop-v", "stop", "{\"stoppedSessionIds\":[]}"));
  drevon.writeLine(request("after", "t", observe));  // accepted after the stop: runs

  drevon.advance(5);
  EXPECT_TRUE(isAppsListResult(drevon.readLine(), "hold"));
  const std::string stopped = "Thread computer work was stopped";
  const std::string unknown = "Unknown session for this thread";
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("open", "session.open", "cancelled", stopped));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("observe", "session.observe", "cancelled", stopped));
  EXPECT_EQ(drevon.readLine().value_or(""), resultReply("status", "status", kStatus));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("close", "session.close", "cancelled", stopped));
  EXPECT_TRUE(isAppsListResult(drevon.readLine(), "apps"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("capture", "activity.capture", "cancelled", stopped));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("other", "session.observe", "unauthorized-session", unknown));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("unscoped", "session.observe", "unauthorized-session", unknown));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("after", "session.observe", "unauthorized-session", unknown));
}

TEST(OperationQueueTest, ThousandThreadScopesAreTheCapacity) {
  harness::Program drevon;
  const std::string fields = "Missing or unknown fields";
  const Json open{{"method", "session.open"}, {"target", Json::object()}};
  const Json capture{{"method", "activity.capture"}, {"settings", disabledPassiveSettings()}};
  // Both methods give a thread its scope; sent in batches well under the queue's cap.
  for (int batch = 0; batch < 1000; batch += 40) {
    for (int i = batch; i < batch + 40; ++i) {
      const std::string thread = "thread-" + std::to_string(i);
      drevon.writeLine(request(thread, thread, i % 2 == 0 ? open : capture));
    }
    for (int i = batch; i < batch + 40; ++i) {
      const std::string thread = "thread-" + std::to_string(i);
      EXPECT_EQ(drevon.readLine().value_or(""),
                i % 2 == 0 ? errorReply(thread, "session.open", "invalid-request", fields)
                           : resultReply(thread, "activity.capture", "null"));
    }
  }
  const std::string full = "Thread scope capacity reached; restart the helper";
  drevon.writeLine(request("new-open", "newcomer", open));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("new-open", "session.open", "unsupported", full));
  drevon.writeLine(request("new-capture", "newcomer", capture));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("new-capture", "activity.capture", "unsupported", full));
  // Methods that need no scope still run for the newcomer, and known threads are unaffected.
  drevon.writeLine(call("new-status", "newcomer", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""), resultReply("new-status", "status", kStatus));
  drevon.writeLine(request("known", "thread-998", open));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("known", "session.open", "invalid-request", fields));
  drevon.writeLine(request("known-capture", "thread-999", capture));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("known-capture", "activity.capture", "null"));
}

}  // namespace
}  // namespace drevon_e2e
