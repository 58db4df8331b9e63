#include "drevon/service/session_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drevon/service/dispatcher.h"
#include "drevon/service/failure.h"
#include "drevon/service/service.h"
#include "drevon/service/session.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace drevon {
namespace {

using common::Json;

// The platform comes up once for the whole binary, on the thread that runs the tests, before
// any test starts a thread.
class PlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { platform::initialize(); }
};

[[maybe_unused]] ::testing::Environment* const platformEnvironment =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

// A service whose output goes to a temporary file, with sessions listed by hand: opening them
// through requests comes later, but their lookups and stops are here already.
class SessionTableTest : public ::testing::Test {
 protected:
  SessionTableTest()
      : file_(std::tmpfile()),
        service_(Service::Options{.outputFd = fileno(file_),
                                  .terminate = [this] { ++terminations_; }}) {}
  ~SessionTableTest() override { std::fclose(file_); }

  std::shared_ptr<Session> list(const std::string& id, const std::string& owner) {
    auto session = std::make_shared<Session>(id, owner, platform::wallClockNow());
    std::lock_guard<std::mutex> lock(service_.sessionsLock);
    service_.sessions[id] = session;
    return session;
  }

  void giveEpoch(const std::string& owner, std::uint64_t epoch) {
    std::lock_guard<std::mutex> lock(service_.sessionsLock);
    service_.ownerEpochs[owner] = epoch;
  }

  bool listed(const std::string& id) {
    std::lock_guard<std::mutex> lock(service_.sessionsLock);
    return service_.sessions.contains(id);
  }

  // The lines written since the last call.
  std::vector<std::string> written() {
    std::vector<std::string> lines;
    std::string all;
    char buffer[4096];
    ssize_t count;
    while ((count = ::pread(fileno(file_), buffer, sizeof buffer, offset_)) > 0) {
      all.append(buffer, static_cast<std::size_t>(count));
      offset_ += count;
    }
    for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(all.substr(start, end - start));
    }
    return lines;
  }

  Json call(const Json& request, const std::string& owner) {
    return handle(service_, request, owner, 0);
  }

  // The message of the Failure the request throws, or "" when it succeeds.
  std::string refusal(const Json& request, const std::string& owner) {
    try {
      call(request, owner);
    } catch (const Failure& failure) {
      return failure.code + " " + failure.message;
    }
    return "";
  }

  std::FILE* file_;
  off_t offset_ = 0;
  std::atomic<int> terminations_{0};
  Service service_;
};

TEST_F(SessionTableTest, StopNamingASessionStopsItOnceAndOnlyForItsOwner) {
  auto session = list("A", "t");
  list("B", "t");
  const Json stopA{{"method", "stop"}, {"sessionId", "A"}};
  EXPECT_EQ(refusal(stopA, "u"), "unauthorized-session Unknown session for this thread");
  EXPECT_TRUE(listed("A"));

  EXPECT_EQ(call(stopA, "t"), (Json{{"stoppedSessionIds", {"A"}}}));
  EXPECT_TRUE(session->isCancelled());
  EXPECT_FALSE(listed("A"));
  EXPECT_TRUE(listed("B"));  // the thread's other session stays
  EXPECT_EQ(written(),
            std::vector<std::string>{"{\"event\":{\"sessionId\":\"A\",\"type\":\"stopped\"}}"});
  EXPECT_EQ(refusal(stopA, "t"), "unauthorized-session Unknown session for this thread");
}

TEST_F(SessionTableTest, StopOfAnAlreadyCancelledSessionRemovesItWithoutAnEvent) {
  list("A", "t")->cancel(false);  // as a broken binding leaves it
  EXPECT_EQ(call(Json{{"method", "stop"}, {"sessionId", "A"}}, "t"),
            (Json{{"stoppedSessionIds", {"A"}}}));
  EXPECT_FALSE(listed("A"));
  EXPECT_TRUE(written().empty());
}

TEST_F(SessionTableTest, StopOfAThreadRaisesItsEpochAndStopsEachOfItsSessions) {
  list("A", "t");
  list("B", "t")->cancel(false);
  list("C", "u");
  giveEpoch("t", 4);
  EXPECT_EQ(call(Json{{"method", "stop"}}, "t"), (Json{{"stoppedSessionIds", {"A", "B"}}}));
  EXPECT_EQ(written(),
            (std::vector<std::string>{"{\"event\":{\"sessionId\":\"A\",\"type\":\"stopped\"}}",
                                      "{\"event\":{\"sessionId\":\"B\",\"type\":\"stopped\"}}"}));
  EXPECT_FALSE(listed("A"));
  EXPECT_FALSE(listed("B"));
  EXPECT_TRUE(listed("C"));
  EXPECT_TRUE(service_.ownerWorkStopped("t", 4));
  EXPECT_FALSE(service_.ownerWorkStopped("t", 5));
  // A thread without an epoch gets none.
  call(Json{{"method", "stop"}}, "v");
  std::lock_guard<std::mutex> lock(service_.sessionsLock);
  EXPECT_FALSE(service_.ownerEpochs.contains("v"));
}

TEST_F(SessionTableTest, HumanStopEndsTheThreadWithThreadStoppedLast) {
  auto a = list("A", "t");
  list("B", "t");
  humanStopped(service_, a);
  EXPECT_TRUE(a->humanStopWasRequested());
  EXPECT_EQ(written(), (std::vector<std::string>{
                           "{\"event\":{\"sessionId\":\"A\",\"type\":\"stopped\"}}",
                           "{\"event\":{\"sessionId\":\"B\",\"type\":\"stopped\"}}",
                           "{\"event\":{\"threadId\":\"t\",\"type\":\"thread-stopped\"}}"}));
  EXPECT_FALSE(listed("A"));
  EXPECT_FALSE(listed("B"));
}

TEST_F(SessionTableTest, StoppedWritesOneEventHoweverOftenItIsCalled) {
  auto a = list("A", "t");
  stopped(service_, a);
  stopped(service_, a);
  EXPECT_EQ(written().size(), 1u);
  EXPECT_FALSE(listed("A"));
}

TEST_F(SessionTableTest, CloseRemovesTheSessionWithoutAnEvent) {
  auto a = list("A", "t");
  const Json close{{"method", "session.close"}, {"sessionId", "A"}};
  EXPECT_EQ(refusal(close, "u"), "unauthorized-session Unknown session for this thread");
  EXPECT_EQ(call(close, "t"), (Json{{"closed", true}}));
  EXPECT_TRUE(a->isCancelled());
  EXPECT_FALSE(listed("A"));
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(refusal(close, "t"), "unauthorized-session Unknown session for this thread");
}

TEST_F(SessionTableTest, LookupExpiresASessionIdleForMoreThan1800Seconds) {
  auto fresh = list("fresh", "t");
  fresh->lastUsed = platform::wallClockNow() - 1799;
  auto idle = list("idle", "t");
  idle->lastUsed = platform::wallClockNow() - 1801;
  EXPECT_EQ(getSession(service_, Json{{"sessionId", "fresh"}}, "t"), fresh);
  EXPECT_GE(fresh->lastUsed, platform::wallClockNow() - 1);  // refreshed

  const Json observeIdle{{"method", "session.observe"}, {"sessionId", "idle"}};
  EXPECT_EQ(refusal(observeIdle, "t"), "target-unavailable Session expired");
  EXPECT_TRUE(listed("idle"));  // stays until closed or stopped
  EXPECT_EQ(refusal(observeIdle, "t"), "cancelled Session stopped");
  EXPECT_TRUE(written().empty());
}

TEST_F(SessionTableTest, ShutdownCancelsEverySessionButKeepsThemListedAndSilent) {
  auto a = list("A", "t");
  auto b = list("B", "u");
  service_.shutdown();
  EXPECT_TRUE(a->isCancelled());
  EXPECT_TRUE(b->isCancelled());
  EXPECT_FALSE(a->humanStopWasRequested());
  EXPECT_TRUE(listed("A"));
  EXPECT_TRUE(listed("B"));
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(service_.ownerWorkStopped("t", 0));
  EXPECT_EQ(refusal(Json{{"method", "session.observe"}, {"sessionId", "A"}}, "t"),
            "cancelled Session stopped");
  service_.work.sync([] {});  // behind the end of shutdown
  EXPECT_EQ(terminations_, 1);
}

}  // namespace
}  // namespace drevon
