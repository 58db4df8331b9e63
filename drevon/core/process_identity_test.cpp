#include "drevon/core/process_identity.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drevon/core/failure.h"
#include "platform/sim/world/world.h"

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

// A re-read compared with a known identity takes its resolved path only while pid, start time
// and raw path are the same: a link moved under the path shows only in a read made afresh.
TEST(ProcessIdentityTest, AReReadResolvesThePathAgainOnlyWhenTheProcessTableChanged) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("process-identity-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory / "first");
  std::filesystem::create_directories(directory / "second");
  const auto pointLinkAt = [&](const char* target) {
    std::filesystem::remove(directory / "link");
    std::filesystem::create_directory_symlink(directory / target, directory / "link");
  };
  const std::string raw = (directory / "link" / "Notes").string();
  const std::string first = (directory / "first" / "Notes").string();
  const std::string second = (directory / "second" / "Notes").string();
  const std::string other = (directory / "second" / "Other").string();
  const Json twins{{"processes",
                    {{{"pid", 4242}, {"startTime", 1765000000.25}, {"executable", raw}},
                     {{"pid", 4343}, {"startTime", 1765000000.25}, {"executable", raw}}}}};

  struct Case {
    const char* name;
    Json change;  // a command, or null for none
    pid_t pid;    // read again under this pid
    bool same;
    const std::string* executable;  // what the re-read holds
  } cases[] = {
      {"same process", nullptr, 4242, true, &first},
      {"replaced process, pid reused",
       {{"op", "replaceProcess"}, {"pid", 4242}},
       4242,
       false,
       &second},
      {"exec'd image",
       {{"op", "set"},
        {"path", "/processes/4242/executable"},
        {"value", (directory / "link" / "Other").string()}},
       4242,
       false,
       &other},
      {"another pid, same start and path", nullptr, 4343, false, &second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World::shared().load(twins);
    pointLinkAt("first");
    const ProcessIdentity known(4242);
    EXPECT_EQ(known.executable, first);
    pointLinkAt("second");
    if (!c.change.is_null()) apply(c.change);
    const ProcessIdentity again(c.pid, known);
    EXPECT_EQ(again.executable, *c.executable);
    EXPECT_EQ(again == known, c.same);
    EXPECT_EQ(sameIdentity(c.pid, known), c.same);
    EXPECT_EQ(processReplacedOrExited(c.pid, known), !c.same);
  }

  // Nothing that can no longer be read passes for the known process.
  for (const Json& change :
       {Json{{"op", "set"}, {"path", "/processes/4242/executable"}, {"value", nullptr}},
        Json{{"op", "set"}, {"path", "/processes/4242/readable"}, {"value", false}},
        Json{{"op", "quit"}, {"pid", 4242}}}) {
    SCOPED_TRACE(change.dump());
    World::shared().load(twins);
    const ProcessIdentity known(4242);
    apply(change);
    EXPECT_THROW(ProcessIdentity(4242, known), Failure);
    EXPECT_FALSE(sameIdentity(4242, known));
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace drevon
