#include "drevon/input/focus_protection.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "drevon/input/background_input_test_fixture.h"
#include "drevon/input/human_control_guard.h"
#include "platform/clock.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;

// The service's side as the protection sees it: the sessions it stopped and the events it wrote.
using State = inputtest::InputState;

void set(const char* path, const Json& value) {
  const Json answer = World::shared().execute({{"op", "set"}, {"path", path}, {"value", value}});
  ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
}

class FocusProtectionTest : public ::testing::Test {
 protected:
  FocusProtectionTest() {
    World::shared().load(Json::object());  // Browser (4343) in front with the key focus
    session = std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                        *platform::runningApplication(4242), ProcessIdentity(4242));
    human = std::make_shared<HumanControlGuard>(4242,
                                                HumanControlSample{4343, Point{700, 450}, 1, 1, 1});
  }
  ~FocusProtectionTest() override {
    // Nothing stays retained past a test: the next one starts clean.
    World::shared().load(Json::object());
    FocusProtection::awaitSafeShutdown();
  }

  std::shared_ptr<FocusProtection> start() {
    return FocusProtection::start(state, session, human,
                                  Window{77, 4242, "Todo", {100, 50, 1000, 800}});
  }

  std::string startFailure() {
    try {
      std::shared_ptr<FocusProtection> protection = start();
      protection->finish();
    } catch (const Failure& failure) {
      return failure.code + " " + failure.message;
    }
    return "started";
  }

  State state;
  std::shared_ptr<Session> session;
  std::shared_ptr<HumanControlGuard> human;
};

TEST_F(FocusProtectionTest, AnnouncesItselfOnceWhileItRunsAndRetiresCleanly) {
  std::shared_ptr<FocusProtection> protection = start();
  EXPECT_EQ(state.eventStates(), std::vector<std::string>{"active"});
  protection->check(*human, false);
  protection->authorizeAgentInput();
  EXPECT_TRUE(protection->finish());
  EXPECT_TRUE(protection->finish());
  EXPECT_EQ(state.eventStates(), (std::vector<std::string>{"active", "safe"}));
  EXPECT_EQ(state.stopCount(), 0);
  EXPECT_FALSE(session->isCancelled());
}

TEST_F(FocusProtectionTest, StartsOnlyWhenTheVictimIsProvable) {
  const std::string unprovable =
      "unsupported Background keyboard ownership is unavailable or belongs to the target; hosted "
      "focus aliases are unsupported";
  struct Case {
    const char* name;
    const char* path;
    Json value;
    std::string outcome;
  } cases[] = {
      {"the target holds the key focus", "/foreground/keyFocusPid", 4242, unprovable},
      {"another process than the sampled foreground", "/foreground/keyFocusPid", 4444, unprovable},
      {"no taps", "/eventTaps/creationFails", true,
       "unsupported Required computer-control protection taps are unavailable"},
      {"no listening tap", "/permissions/inputMonitoring", "denied",
       "unsupported Required computer-control protection taps are unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World::shared().load(Json::object());
    set(c.path, c.value);
    EXPECT_EQ(startFailure(), c.outcome);
  }
  EXPECT_TRUE(state.eventStates().empty());
}

TEST_F(FocusProtectionTest, LostOwnershipStopsTheSession) {
  std::shared_ptr<FocusProtection> protection = start();
  set("/foreground/keyFocusPid", 4242);
  try {
    protection->check(*human, false);
    ADD_FAILURE() << "the check passed";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message,
              "Keyboard protection lost verified ownership; computer input stopped");
  }
  EXPECT_EQ(state.stopCount(), 1);
  set("/foreground/keyFocusPid", 4343);
  EXPECT_TRUE(protection->finish());
}

TEST_F(FocusProtectionTest, ADisabledTapIsNeverEnabledAgain) {
  std::shared_ptr<FocusProtection> protection = start();
  World::shared().execute({{"op", "disableEventTaps"}, {"reason", "timeout"}});
  // The callbacks run on the protection's threads: wait until they stopped the session.
  for (int i = 0; i < 2000 && !session->isCancelled(); ++i) platform::sleepFor(0.001);
  EXPECT_TRUE(session->isCancelled());
  EXPECT_THROW(protection->check(*human, false), Failure);
  EXPECT_THROW(protection->authorizeAgentInput(), Failure);
  EXPECT_TRUE(protection->finish());
}

TEST_F(FocusProtectionTest, AnUnsafeCleanupRetainsAndQuarantinesUntilItIsSafe) {
  std::shared_ptr<FocusProtection> protection = start();
  set("/foreground/keyFocusPid", 4242);  // the target kept the key focus
  EXPECT_FALSE(protection->finish());
  EXPECT_TRUE(session->isCancelled());
  EXPECT_TRUE(FocusProtection::anyRetained());
  EXPECT_TRUE(state.focusQuarantine.contains(4242));
  EXPECT_EQ(state.eventStates(), std::vector<std::string>{"active"});

  // While it is retained no protection starts.
  auto other =
      std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                *platform::runningApplication(4242), ProcessIdentity(4242));
  session = other;
  EXPECT_EQ(startFailure(), "unsupported Keyboard protection is retained after unsafe cleanup");

  set("/foreground/keyFocusPid", 4343);
  FocusProtection::reap();
  EXPECT_FALSE(FocusProtection::anyRetained());
  EXPECT_EQ(state.eventStates(), (std::vector<std::string>{"active", "safe"}));
}

TEST(NativeProtectionActivityTest, OverlappingTokensAnnounceTheFirstAndTheLast) {
  std::vector<std::string> events;
  NativeProtectionActivity activity(
      [&](const common::Json& line) { events.push_back(line["event"]["state"]); });
  activity.acquire("a");
  activity.acquire("b");
  activity.acquire("a");
  activity.release("a");
  activity.release("unknown");
  activity.release("b");
  activity.release("b");
  EXPECT_EQ(events, (std::vector<std::string>{"active", "safe"}));
}

}  // namespace
}  // namespace drevon
