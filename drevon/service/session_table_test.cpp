#include "drevon/service/session_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/target.h"
#include "drevon/service/dispatcher.h"
#include "drevon/service/service.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/run_loop.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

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

// A service whose output goes to a temporary file, with sessions on the default desktop's Notes
// window listed by hand, as "session.open" lists them.
class SessionTableTest : public ::testing::Test {
 public:  // the case tables below drive the fixture from lambdas
  SessionTableTest()
      : file_(std::tmpfile()),
        service_(Service::create(Service::Options{.outputFd = fileno(file_),
                                                  .terminate = [this] { ++terminations_; }})) {
    platform::sim::World::shared().load(Json::object());
  }
  ~SessionTableTest() override {
    service_.reset();
    // A shown session's preview goes on with its set-up and its stop on queues of its own, which
    // may outlast the service: they land in this test's record, never the next one's.
    EXPECT_TRUE(platform::sim::runtime::testing::runMainLoopUntilQuiet());
    std::fclose(file_);
  }

  // Shows the session's overlay, whose preview starts at once.
  void show(const std::shared_ptr<Session>& session) { service_->presentation.show(session); }

  std::shared_ptr<Session> list(const std::string& owner) {
    auto session =
        std::make_shared<Session>(owner, Target("com.example.notes", 4242, 77),
                                  *platform::runningApplication(4242), ProcessIdentity(4242));
    std::lock_guard<std::mutex> lock(service_->sessionsLock);
    service_->sessions[session->id()] = session;
    return session;
  }

  // Runs what the main queue holds so far, as the main loop would.
  void drainMainQueue() {
    platform::mainQueue().async([] { platform::RunLoop::main().stop(); });
    platform::RunLoop::main().run();
  }

  static std::string stoppedLine(const std::shared_ptr<Session>& session) {
    return "{\"event\":{\"sessionId\":\"" + session->id() + "\",\"type\":\"stopped\"}}";
  }

  void giveEpoch(const std::string& owner, std::uint64_t epoch) {
    std::lock_guard<std::mutex> lock(service_->sessionsLock);
    service_->ownerEpochs[owner] = epoch;
  }

  bool listed(const std::string& id) {
    std::lock_guard<std::mutex> lock(service_->sessionsLock);
    return service_->sessions.contains(id);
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
    return handle(*service_, request, owner, 0).value;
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
  std::shared_ptr<Service> service_;
};

TEST_F(SessionTableTest, StopNamingASessionStopsItOnceAndOnlyForItsOwner) {
  auto a = list("t");
  auto b = list("t");
  const Json stopA{{"method", "stop"}, {"sessionId", a->id()}};
  EXPECT_EQ(refusal(stopA, "u"), "unauthorized-session Unknown session for this thread");
  EXPECT_TRUE(listed(a->id()));

  EXPECT_EQ(call(stopA, "t"), (Json{{"stoppedSessionIds", {a->id()}}}));
  EXPECT_TRUE(a->isCancelled());
  EXPECT_FALSE(listed(a->id()));
  EXPECT_TRUE(listed(b->id()));  // the thread's other session stays
  EXPECT_EQ(written(), std::vector<std::string>{stoppedLine(a)});
  EXPECT_EQ(refusal(stopA, "t"), "unauthorized-session Unknown session for this thread");
}

TEST_F(SessionTableTest, StopOfAnAlreadyCancelledSessionRemovesItWithoutAnEvent) {
  auto a = list("t");
  a->cancel(false);  // as a broken binding leaves it
  EXPECT_EQ(call(Json{{"method", "stop"}, {"sessionId", a->id()}}, "t"),
            (Json{{"stoppedSessionIds", {a->id()}}}));
  EXPECT_FALSE(listed(a->id()));
  EXPECT_TRUE(written().empty());
}

TEST_F(SessionTableTest, StopOfAThreadRaisesItsEpochAndStopsEachOfItsSessions) {
  auto a = list("t");
  auto b = list("t");
  b->cancel(false);
  auto c = list("u");
  giveEpoch("t", 4);
  const Json reply = call(Json{{"method", "stop"}}, "t");
  // The table's order: by id.
  std::vector<std::shared_ptr<Session>> order{a, b};
  if (b->id() < a->id()) std::swap(order[0], order[1]);
  EXPECT_EQ(reply, (Json{{"stoppedSessionIds", {order[0]->id(), order[1]->id()}}}));
  EXPECT_EQ(written(), (std::vector<std::string>{stoppedLine(order[0]), stoppedLine(order[1])}));
  EXPECT_FALSE(listed(a->id()));
  EXPECT_FALSE(listed(b->id()));
  EXPECT_TRUE(listed(c->id()));
  EXPECT_TRUE(service_->ownerWorkStopped("t", 4));
  EXPECT_FALSE(service_->ownerWorkStopped("t", 5));
  // A thread without an epoch gets none.
  call(Json{{"method", "stop"}}, "v");
  std::lock_guard<std::mutex> lock(service_->sessionsLock);
  EXPECT_FALSE(service_->ownerEpochs.contains("v"));
}

TEST_F(SessionTableTest, HumanStopEndsTheThreadWithThreadStoppedLast) {
  auto a = list("t");
  auto b = list("t");
  humanStopped(*service_, a);
  EXPECT_TRUE(a->humanStopWasRequested());
  EXPECT_TRUE(b->humanStopWasRequested());
  const std::vector<std::string> lines = written();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ((std::set<std::string>{lines[0], lines[1]}),
            (std::set<std::string>{stoppedLine(a), stoppedLine(b)}));
  EXPECT_EQ(lines[2], "{\"event\":{\"threadId\":\"t\",\"type\":\"thread-stopped\"}}");
  EXPECT_FALSE(listed(a->id()));
  EXPECT_FALSE(listed(b->id()));
}

TEST_F(SessionTableTest, StoppedWritesOneEventHoweverOftenItIsCalled) {
  auto a = list("t");
  stopped(*service_, a);
  stopped(*service_, a);
  EXPECT_EQ(written().size(), 1u);
  EXPECT_FALSE(listed(a->id()));
}

TEST_F(SessionTableTest, CloseRemovesTheSessionWithoutAnEvent) {
  auto a = list("t");
  const Json close{{"method", "session.close"}, {"sessionId", a->id()}};
  EXPECT_EQ(refusal(close, "u"), "unauthorized-session Unknown session for this thread");
  EXPECT_EQ(call(close, "t"), (Json{{"closed", true}}));
  EXPECT_TRUE(a->isCancelled());
  EXPECT_FALSE(listed(a->id()));
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(refusal(close, "t"), "unauthorized-session Unknown session for this thread");
}

TEST_F(SessionTableTest, LookupExpiresASessionIdleForMoreThan1800Seconds) {
  auto fresh = list("t");
  fresh->lastUsed = platform::wallClockNow() - 1799;
  auto idle = list("t");
  idle->lastUsed = platform::wallClockNow() - 1801;
  EXPECT_EQ(getSession(*service_, Json{{"sessionId", fresh->id()}}, "t"), fresh);
  EXPECT_GE(fresh->lastUsed, platform::wallClockNow() - 1);  // refreshed

  const Json observeIdle{{"method", "session.observe"}, {"sessionId", idle->id()}};
  EXPECT_EQ(refusal(observeIdle, "t"), "target-unavailable Session expired");
  EXPECT_TRUE(listed(idle->id()));  // stays until closed or stopped
  EXPECT_EQ(refusal(observeIdle, "t"), "cancelled Session stopped");
  EXPECT_TRUE(written().empty());
}

TEST_F(SessionTableTest, ShutdownCancelsEverySessionButKeepsThemListedAndSilent) {
  auto a = list("t");
  auto b = list("u");
  service_->shutdown();
  EXPECT_TRUE(a->isCancelled());
  EXPECT_TRUE(b->isCancelled());
  EXPECT_FALSE(a->humanStopWasRequested());
  EXPECT_TRUE(listed(a->id()));
  EXPECT_TRUE(listed(b->id()));
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(service_->ownerWorkStopped("t", 0));
  EXPECT_EQ(refusal(Json{{"method", "session.observe"}, {"sessionId", a->id()}}, "t"),
            "cancelled Session stopped");
  service_->work.sync([] {});  // behind the end of shutdown
  EXPECT_EQ(terminations_, 1);
}

// The service may go with work still queued: what the operation queue holds runs first, with
// all it uses still there, and an overlay update on the main queue finds it gone and is dropped.
TEST_F(SessionTableTest, WorkQueuedForTheServiceNeverOutlivesWhatItUses) {
  auto a = list("t");
  stopped(*service_, a);  // the hide, on the main queue
  service_->shutdown();   // the end, on the operation queue
  const std::weak_ptr<Service> weak = service_;
  service_.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(terminations_, 1);
  drainMainQueue();
}

// Every way out of the table hides the overlay of a shown session, also of one a broken binding
// or expiry had cancelled while it was shown: its Stop button must not outlive it.
TEST_F(SessionTableTest, EveryWayOutOfTheTableHidesTheOverlayOfTheSession) {
  struct Case {
    const char* name;
    bool cancelledFirst;
    std::function<void(SessionTableTest&, const std::shared_ptr<Session>&)> end;
  };
  const std::vector<Case> cases{
      {"stop naming it", false,
       [](SessionTableTest& t, const std::shared_ptr<Session>& s) {
         t.call(Json{{"method", "stop"}, {"sessionId", s->id()}}, "t");
       }},
      {"stop naming it once cancelled", true,
       [](SessionTableTest& t, const std::shared_ptr<Session>& s) {
         t.call(Json{{"method", "stop"}, {"sessionId", s->id()}}, "t");
       }},
      {"stop of its thread once cancelled", true,
       [](SessionTableTest& t, const std::shared_ptr<Session>&) {
         t.call(Json{{"method", "stop"}}, "t");
       }},
      {"close once cancelled", true,
       [](SessionTableTest& t, const std::shared_ptr<Session>& s) {
         t.call(Json{{"method", "session.close"}, {"sessionId", s->id()}}, "t");
       }},
      {"stopped", false,
       [](SessionTableTest& t, const std::shared_ptr<Session>& s) { stopped(*t.service_, s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = list("t");
    show(session);
    if (c.cancelledFirst) session->cancel(false);
    c.end(*this, session);
    drainMainQueue();
    EXPECT_FALSE(listed(session->id()));
    EXPECT_EQ(service_->presentation.activeSession(), nullptr);
  }
}

// The overlay's Stop button is the human stop of the shown session's thread.
TEST_F(SessionTableTest, OverlayStopStopsTheShownSessionsThreadAsAHuman) {
  auto a = list("t");
  auto b = list("t");
  auto other = list("u");
  service_->presentation.setStopCallback(
      [this](const std::shared_ptr<Session>& session) { humanStopped(*service_, session); });
  show(b);
  service_->presentation.stopClicked();
  drainMainQueue();
  EXPECT_EQ(service_->presentation.activeSession(), nullptr);
  EXPECT_TRUE(a->humanStopWasRequested());
  EXPECT_FALSE(listed(a->id()));
  EXPECT_FALSE(listed(b->id()));
  EXPECT_TRUE(listed(other->id()));
  const std::vector<std::string> lines = written();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "{\"event\":{\"threadId\":\"t\",\"type\":\"thread-stopped\"}}");
  // Without a shown session the button does nothing.
  service_->presentation.stopClicked();
  EXPECT_TRUE(written().empty());
}

}  // namespace
}  // namespace drevon
