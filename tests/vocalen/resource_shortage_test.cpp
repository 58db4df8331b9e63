// vocalen held to a process limit, so that the system gives it only so many threads: too few to
// start, or to recognise with, is one "error" line and status 1, never an abort.

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

bool canLimitThreads() {
  return harness::Program::canStartAsOtherUser("vocalen") && !harness::sanitizerNeeds(RLIMIT_NPROC);
}

// The store and all in it made the limited user's, whose alone a trusted store is.
void giveToLonelyUser(const std::string& path) {
  const uid_t user = harness::lonelyUser();
  ASSERT_EQ(::chown(path.c_str(), user, user), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

Finished runLimitedTo(rlim_t threads, std::vector<std::string> arguments, const Json& scenario,
                      const std::string& assets) {
  harness::ProgramOptions options = vocalen(std::move(arguments), scenario, assets);
  options.limits = {{RLIMIT_NPROC, threads}};
  options.user = harness::lonelyUser();
  harness::Program program(options);
  return readToEnd(program);
}

const std::string kNoThread = "cannot start a thread: Resource temporarily unavailable";

TEST(ResourceShortageTest, TooFewThreadsToStartIsOneErrorLine) {
  if (!canLimitThreads()) GTEST_SKIP() << "needs root and a build another user can run";
  const Finished finished =
      runLimitedTo(1, {"status", "--locale", "en_US"}, onSystem("26.0"), "/nonexistent/assets");
  EXPECT_EQ(finished.lines, std::vector<std::string>{errorLine("unavailable", kNoThread)});
  EXPECT_EQ(finished.exitStatus, 1);
  EXPECT_EQ(finished.standardError, "vocalen: " + kNoThread + "\n");
}

// Started with the threads the platform needs, and none left for the classic recognizer's queue;
// the new engine recognises within them.
TEST(ResourceShortageTest, ARecognizerWithoutAThreadFailsWithAnErrorLine) {
  if (!canLimitThreads()) GTEST_SKIP() << "needs root and a build another user can run";
  TemporaryDirectory assets;
  installModel(assets.path());
  giveToLonelyUser(assets.path());
  const std::vector<std::string> transcribe{"transcribe", "--input", weatherRecording(), "--locale",
                                            "en-US"};
  const Finished classic = runLimitedTo(9, transcribe, onSystem("14.5"), assets.path());
  EXPECT_EQ(classic.lines, std::vector<std::string>{errorLine("unavailable", kNoThread)});
  EXPECT_EQ(classic.exitStatus, 1);
  const Finished analyzer = runLimitedTo(9, transcribe, onSystem("26.0"), assets.path());
  EXPECT_EQ(analyzer.lines, std::vector<std::string>{resultLine("speechTranscriber", "en-US",
                                                                "The weather is nice today.")});
  EXPECT_EQ(analyzer.exitStatus, 0);
}

}  // namespace
}  // namespace vocalen_e2e
