#include "drevon/core/process_identity.h"

#include <gtest/gtest.h>

#include "drevon/core/failure.h"
#include "platform/sim/world.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;

void apply(const Json& command) { ASSERT_EQ(World::shared().execute(command)["ok"], true); }

TEST(ProcessIdentityTest, ReplacedOrExitedFollowsStartTimeAndExecutableOnly) {
  struct Case {
    const char* name;
    Json change;  // a set command, or null for none
    bool replaced;
  } cases[] = {
      {"unchanged", nullptr, false},
      {"another start time", {{"op", "replaceProcess"}, {"pid", 4242}}, true},
      {"another executable",
       {{"op", "set"}, {"path", "/processes/4242/executable"}, {"value", "/bin/sh"}},
       true},
      {"gone", {{"op", "quit"}, {"pid", 4242}}, true},
      {"there but unreadable",
       {{"op", "set"}, {"path", "/processes/4242/readable"}, {"value", false}},
       false},
      {"another owner only",
       {{"op", "set"}, {"path", "/processes/4242/uid"}, {"value", 12345}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World::shared().load(Json::object());
    const ProcessIdentity before(4242);
    if (!c.change.is_null()) apply(c.change);
    EXPECT_EQ(processReplacedOrExited(4242, before), c.replaced);
  }
  // An owner change alone still makes the identities unequal.
  World::shared().load(Json::object());
  const ProcessIdentity before(4242);
  apply({{"op", "set"}, {"path", "/processes/4242/uid"}, {"value", 12345}});
  EXPECT_NE(ProcessIdentity(4242), before);
}

TEST(ProcessIdentityTest, ReadsStartTimeOwnerAndAStandardisedExecutable) {
  World::shared().load(
      Json{{"processes",
            {{{"pid", 4242},
              {"uid", 77},
              {"startTime", 1765000000.25},
              {"executable", "/Applications/./Notes.app//Contents/MacOS/../MacOS/Notes"}}}}});
  const ProcessIdentity identity(4242);
  EXPECT_EQ(identity.startSeconds, 1765000000u);
  EXPECT_EQ(identity.startMicroseconds, 250000u);
  EXPECT_EQ(identity.ownerUserID, 77u);
  EXPECT_EQ(identity.executable, "/Applications/Notes.app/Contents/MacOS/Notes");

  apply({{"op", "set"}, {"path", "/processes/4242/startTime"}, {"value", 0}});
  EXPECT_THROW(ProcessIdentity{4242}, Failure);
  apply({{"op", "set"}, {"path", "/processes/4242/startTime"}, {"value", 5}});
  apply({{"op", "set"}, {"path", "/processes/4242/executable"}, {"value", nullptr}});
  try {
    ProcessIdentity{4242};
    ADD_FAILURE() << "read without an executable";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Process executable identity is unavailable");
  }
}

}  // namespace
}  // namespace drevon
