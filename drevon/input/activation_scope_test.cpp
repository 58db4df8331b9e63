#include "drevon/input/activation_scope.h"

#include <gtest/gtest.h>

#include <string>

#include "drevon/input/background_input_test_fixture.h"
#include "drevon/input/event_posting.h"
#include "drevon/input/foreground_restoration_authority.h"
#include "platform/clock.h"

namespace drevon::inputtest {
namespace {

class ActivationScopeTest : public BackgroundInputTest {
 protected:
  std::shared_ptr<ActivationScope> create() {
    return ActivationScope::create(state, session, 4343, human, [] {});
  }
  // Callbacks run on the scope's thread: wait, on real time, until the condition holds.
  template <class Condition>
  static bool eventually(Condition&& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) platform::sleepFor(0.001);
    return condition();
  }
};

TEST_F(ActivationScopeTest, ASetUpThatCannotCompleteLeavesNothingBehind) {
  struct Case {
    const char* path;
    Json value;
    std::string message;
  } cases[] = {
      {"/missingFunctions",
       {"SLSReenableUpdate"},
       "unsupported Activation update bindings are unavailable"},
      {"/windowServer/connection", 0, "unsupported Activation connection is unavailable"},
      {"/failingFunctions",
       {{"SLSDisableUpdate", 1000}},
       "unsupported Cannot acquire activation update lease"},
      {"/eventTaps/creationFails", true,
       "unsupported All activation/handoff callback loops must be ready"},
      {"/foreground/pid", 4242,
       "unsupported Background activation lacks fresh same-user process bindings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    load(Json::object());
    set(c.path, c.value);
    EXPECT_EQ(failureOf([&] { create(); }), c.message);
    EXPECT_EQ(ActivationScope::registeredCount(), 0u);
    EXPECT_EQ(dump()["windowServer"]["disabledUpdates"], 0);
    EXPECT_TRUE(state.eventStates().empty());
  }
}

TEST_F(ActivationScopeTest, ARefusedReenableKeepsTheLeaseUntilTheServerAccepts) {
  set("/windowServer/reenableFailures", 1);
  const std::shared_ptr<ActivationScope> scope = create();
  EXPECT_EQ(dump()["windowServer"]["disabledUpdates"], 1);
  EXPECT_EQ(state.eventStates(), std::vector<std::string>{"active"});
  EXPECT_FALSE(scope->finish());
  EXPECT_EQ(ActivationScope::registeredCount(), 1u);
  EXPECT_EQ(dump()["windowServer"]["disabledUpdates"], 1);
  // Never seeded, the released foreground is not proved settled; the lease and the loop end.
  EXPECT_FALSE(scope->finish());
  EXPECT_EQ(ActivationScope::registeredCount(), 0u);
  EXPECT_EQ(dump()["windowServer"]["disabledUpdates"], 0);
  EXPECT_EQ(state.eventStates(), (std::vector<std::string>{"active", "safe"}));
  scope->finish();  // a repeated call after a complete one re-enables nothing
  EXPECT_EQ(entries("SLSReenableUpdate").size(), 2u);
}

TEST_F(ActivationScopeTest, TheWatchdogStopsTheSessionAndFinishesAnUnfinishedScope) {
  const std::shared_ptr<ActivationScope> scope = create();
  World::shared().execute({{"op", "advance"}, {"seconds", 2.1}});
  EXPECT_TRUE(eventually([] { return ActivationScope::registeredCount() == 0; }));
  EXPECT_TRUE(session->isCancelled());
  EXPECT_EQ(dump()["windowServer"]["disabledUpdates"], 0);
}

TEST_F(ActivationScopeTest, AHumanClickOnAnotherWindowRevokesTheRestorationAndStopsTheThread) {
  const std::shared_ptr<ActivationScope> scope = create();
  session->dispatch(false, [&] { scope->arm(); });
  // A click on the victim's own saved window is the human's and changes nothing.
  World::shared().execute({{"op", "human"}, {"type", "leftMouseDown"}, {"x", 700}, {"y", 450}});
  // One on the target's window, where it shows beside the victim's, is a choice elsewhere.
  World::shared().execute({{"op", "human"}, {"type", "leftMouseDown"}, {"x", 150}, {"y", 60}});
  EXPECT_TRUE(eventually([&] { return state.humanStopCount() == 1; }));
  EXPECT_TRUE(scope->authority()->handoff());
  EXPECT_TRUE(session->humanStopWasRequested());
  EXPECT_TRUE(scope->finish());
}

TEST_F(ActivationScopeTest, AnUnexplainedForegroundOnAWatchedProcessMakesTheScopeUnhealthy) {
  const std::shared_ptr<ActivationScope> scope = create();
  session->dispatch(false, [&] { scope->arm(); });
  EXPECT_TRUE(scope->isHealthy());
  set("/foreground/pid", 4444);  // neither the victim nor the target in front
  std::optional<platform::Event> notice = platform::createEvent();
  ASSERT_TRUE(notice.has_value());
  notice->setType(platform::EventType::appKitDefined);
  platform::postEventToPid(4242, *notice);
  EXPECT_TRUE(eventually([&] { return !scope->isHealthy(); }));
  EXPECT_EQ(state.stopCount(), 1);
  set("/foreground/pid", 4343);
  scope->finish();
}

class EventPostingTest : public BackgroundInputTest {};

TEST_F(EventPostingTest, ReleasesGoOutWhenPressesAreRefused) {
  protect();
  std::optional<platform::Event> press =
      platform::createMouseEvent(platform::EventType::leftMouseDown, platform::EventPoint{150, 60},
                                 platform::MouseButton::left);
  std::optional<platform::Event> release = platform::createMouseEvent(
      platform::EventType::leftMouseUp, platform::EventPoint{150, 60}, platform::MouseButton::left);
  ASSERT_TRUE(press && release);
  session->cancel(false);
  EXPECT_EQ(failureOf([&] { post(*press, *session, window().rect, false); }),
            "cancelled Session stopped");
  EXPECT_EQ(failureOf([&] { post(*release, *session, window().rect, true); }), "passed");
  ASSERT_EQ(posted(4242).size(), 1u);
  EXPECT_EQ(posted(4242)[0]["type"], 2);

  // A replaced process: the release is dropped silently, the press refused.
  World::shared().execute({{"op", "replaceProcess"}, {"pid", 4242}});
  EXPECT_EQ(failureOf([&] { post(*release, *session, window().rect, true); }), "passed");
  EXPECT_EQ(failureOf([&] { post(*press, *session, window().rect, false); }),
            "target-unavailable Process identity expired before input dispatch");
  EXPECT_EQ(posted(4242).size(), 1u);
}

TEST_F(EventPostingTest, APressNeedsTheSessionsKeyboardProtection) {
  std::optional<platform::Event> press =
      platform::createMouseEvent(platform::EventType::leftMouseDown, platform::EventPoint{150, 60},
                                 platform::MouseButton::left);
  ASSERT_TRUE(press);
  EXPECT_EQ(failureOf([&] { post(*press, *session, std::nullopt, false); }),
            "unsupported Input lacks a scoped keyboard-protection lease");
  protect();
  set("/foreground/keyFocusPid", 4242);  // the victim no longer owns the keyboard
  EXPECT_EQ(failureOf([&] { post(*press, *session, std::nullopt, false); }),
            "unsupported Agent input lacks fresh verified victim keyboard ownership");
  EXPECT_TRUE(posted(4242).empty());
  set("/foreground/keyFocusPid", 4343);
}

}  // namespace
}  // namespace drevon::inputtest
