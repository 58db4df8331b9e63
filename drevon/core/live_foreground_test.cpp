#include "drevon/core/live_foreground.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sim/world/world.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;

// The calls are looked up once per process, so each case runs in a fresh child process, which
// ends with status 0 when every expectation inside it held.
class LiveForegroundDeathTest : public ::testing::Test {
 protected:
  LiveForegroundDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void exitWith(bool held) { std::_Exit(held ? 0 : 1); }

TEST_F(LiveForegroundDeathTest, FollowsTheFrontApplication) {
  EXPECT_EXIT(
      {
        World::shared().load(Json::object());
        bool held = LiveForeground::pid() == 4343;
        World::shared().execute({{"op", "set"}, {"path", "/foreground/pid"}, {"value", 4242}});
        held = held && LiveForeground::pid() == 4242;
        World::shared().execute({{"op", "set"}, {"path", "/foreground/pid"}, {"value", 0}});
        held = held && !LiveForeground::pid();
        exitWith(held);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LiveForegroundDeathTest, IsAbsentForGoodWhenALookupFailed) {
  for (const char* missing : {"GetFrontProcess", "GetProcessPID",
                              "/System/Library/Frameworks/ApplicationServices.framework/Frameworks/"
                              "HIServices.framework/HIServices"}) {
    SCOPED_TRACE(missing);
    EXPECT_EXIT(
        {
          World::shared().load(Json{{"missingFunctions", {missing}}});
          bool held = !LiveForeground::pid();
          World::shared().load(Json::object());  // not looked up again
          held = held && !LiveForeground::pid();
          exitWith(held);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(LiveForegroundDeathTest, IsAbsentWhileACallFails) {
  for (const char* failing : {"GetFrontProcess", "GetProcessPID"}) {
    SCOPED_TRACE(failing);
    EXPECT_EXIT(
        {
          World::shared().load(Json{{"failingFunctions", {{failing, -600}}}});
          bool held = !LiveForeground::pid();
          World::shared().load(Json::object());  // the calls were found: they work again
          held = held && LiveForeground::pid() == 4343;
          exitWith(held);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace drevon
