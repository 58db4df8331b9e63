#include <gtest/gtest.h>

#include <string>

#include "platform/accessibility.h"
#include "platform/app_kit_events.h"
#include "platform/event.h"
#include "platform/event_tap.h"
#include "platform/run_loop.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

namespace platform::sim {
namespace {

std::optional<bool> frontmost(pid_t pid) {
  AXValue value;
  if (copyAttributeValue(AXElement::application(pid), "AXFrontmost", value) != kAXErrorSuccess) {
    return std::nullopt;
  }
  const bool* flag = std::get_if<bool>(&value.value);
  return flag ? std::optional<bool>(*flag) : std::nullopt;
}

void post(pid_t pid, std::int16_t subtype) {
  AppKitDefinedEventSpec spec;
  spec.subtype = subtype;
  std::optional<Event> event = createAppKitDefinedEvent(spec);
  ASSERT_TRUE(event.has_value());
  postEventToPid(pid, *event);
}

void set(const std::string& path, const Json& value) {
  const Json answer = World::shared().execute({{"op", "set"}, {"path", path}, {"value", value}});
  ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
}

TEST(AppInputModelTest, PostedActivationEventsMoveTheAppsOwnFrontmostAsItsReactionSays) {
  struct Case {
    const char* reaction;
    std::optional<bool> afterActivation;
    std::optional<bool> afterDeactivation;
  } cases[] = {
      {"follows", true, false},
      {"sticky", true, true},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reaction);
    World::shared().load(Json::object());
    set("/apps/4242/localFocus/reaction", c.reaction);
    // Behind the foreground app, an app is not frontmost until something activates it.
    EXPECT_EQ(frontmost(4242), c.afterActivation ? std::optional<bool>(false) : std::nullopt);
    EXPECT_EQ(frontmost(4343), c.afterActivation ? std::optional<bool>(true) : std::optional(true));
    post(4242, 1);
    EXPECT_EQ(frontmost(4242), c.afterActivation);
    post(4242, 2);
    EXPECT_EQ(frontmost(4242), c.afterDeactivation);
    // The real foreground never moved.
    EXPECT_EQ(World::shared().dump()["foreground"]["pid"], 4343);
  }
}

TEST(AppInputModelTest, AnActivationRaisesTheWindowsOfAnAppThatSaysSo) {
  World::shared().load(Json::object());
  set("/apps/4242/localFocus/raisesWindows", true);
  post(4242, 1);
  EXPECT_EQ(World::shared().dump()["windows"][0]["id"], 77);
}

TEST(AppInputModelTest, ActivatingAnAppMovesTheForegroundAndTellsBothApps) {
  World::shared().load(Json::object());
  set("/apps/4242/localFocus/frontmost", true);
  ASSERT_TRUE(runningApplication(4343)->activate());  // already in front: nothing to tell
  ASSERT_TRUE(runningApplication(4242)->activate());
  const Json world = World::shared().dump();
  EXPECT_EQ(world["foreground"], (Json{{"pid", 4242}, {"keyFocusPid", 4242}}));
  EXPECT_EQ(frontmost(4343), false);
  set("/apps/4343/localFocus/refusesActivation", true);
  EXPECT_FALSE(runningApplication(4343)->activate());
  EXPECT_EQ(World::shared().dump()["foreground"]["pid"], 4242);
}

}  // namespace
}  // namespace platform::sim

namespace platform::sim {
namespace {

Event* passOn(EventTapProxy, EventType, Event* event, void*) { return event; }

TEST(AppInputModelTest, AnEventReachesTheAppOnlyOnceItsProcessTapsPassedIt) {
  World::shared().load(Json::object());
  const std::optional<EventTap> tap =
      createEventTapForPid(4242, EventTapPlacement::tailAppend, EventTapOptions::defaultTap,
                           eventMaskBit(EventType::appKitDefined), &passOn, nullptr);
  ASSERT_TRUE(tap.has_value());
  const std::optional<EventTapSource> source = createEventTapSource(*tap, 0);
  ASSERT_TRUE(source.has_value());
  RunLoop& loop = RunLoop::current();
  addEventTapSource(loop, *source, RunLoopMode::commonModes);
  post(4242, 1);
  EXPECT_EQ(frontmost(4242), false);  // held by the tap
  loop.runFor(0.01);
  EXPECT_EQ(frontmost(4242), true);
  invalidateEventTap(*tap);
}

}  // namespace
}  // namespace platform::sim
