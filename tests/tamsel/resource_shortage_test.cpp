// tamsel held to a process limit, so that the system gives it only so many threads: too few to
// start is one "error" event and status 1; a capture that cannot get its stream's thread fails
// alone and watch mode runs on.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/harness/program.h"
#include "tests/harness/temporary_directory.h"
#include "tests/tamsel/event_lines.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

bool canLimitThreads() {
  return harness::Program::canStartAsOtherUser("tamsel") && !harness::sanitizerNeeds(RLIMIT_NPROC);
}

// A directory of the limited user's, for the watch mode's output directory to be made in.
class UsersDirectory : public harness::TemporaryDirectory {
 public:
  UsersDirectory() {
    EXPECT_EQ(::chown(path().c_str(), harness::lonelyUser(), harness::lonelyUser()), 0);
  }
};

harness::ProgramOptions watchLimitedTo(rlim_t threads, const std::string& output) {
  return harness::ProgramOptions{
      .binary = "tamsel",
      .arguments = {"--watch", "--output-dir", output, "--excluded-bundle-id", "com.kiv.host",
                    "--external-trigger"},
      .control = false,
      .limits = {{RLIMIT_NPROC, threads}},
      .user = harness::lonelyUser()};
}

TEST(ResourceShortageTest, TooFewThreadsToStartIsOneErrorAndStatusOne) {
  if (!canLimitThreads()) GTEST_SKIP() << "needs root and a build another user can run";
  UsersDirectory directory;
  harness::Program tamsel(watchLimitedTo(1, directory.path() + "/out"));
  EXPECT_EQ(nextEvent(tamsel), (Json{{"type", "error"},
                                     {"code", "helper_failed"},
                                     {"message",
                                      "cannot start a thread: Resource temporarily "
                                      "unavailable"}}));
  EXPECT_TRUE(tamsel.outputEnds());
  const std::optional<int> status = tamsel.waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(tamsel.stderrText(),
            "tamsel: cannot start a thread: Resource temporarily unavailable\n");
}

// At 11 threads watch mode starts but a capture's frame stream gets no thread of its own.
TEST(ResourceShortageTest, ACaptureWithoutAThreadFailsAloneAndWatchModeRunsOn) {
  if (!canLimitThreads()) GTEST_SKIP() << "needs root and a build another user can run";
  UsersDirectory directory;
  harness::Program tamsel(watchLimitedTo(11, directory.path() + "/out"));
  ASSERT_EQ(nextEvent(tamsel), (Json{{"type", "ready"}}));
  for (const char* id : {"first", "second"}) {
    tamsel.writeLine(std::string("capture-window ") + id + " 77");
    EXPECT_EQ(nextEvent(tamsel), (Json{{"type", "triggered"}, {"id", id}}));
    EXPECT_EQ(nextEvent(tamsel),
              (Json{{"type", "error"},
                    {"code", "capture_setup_failed"},
                    {"message", "cannot start a thread: Resource temporarily unavailable"},
                    {"id", id}}));
  }
  tamsel.writeLine("list-windows listed");
  EXPECT_TRUE(tamsel.readLine().value_or("").starts_with(
      R"({"type":"windows","requestId":"listed","windows":[{)"));
  EXPECT_EQ(tamsel.waitExit(0), std::nullopt);
}

}  // namespace
}  // namespace tamsel_e2e
