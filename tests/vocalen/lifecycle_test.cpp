// How a run ends when its parent goes away: exit status 1 and no line.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

TEST(LifecycleTest, TheParentGoingAwayEndsTheRunWithoutALine) {
  TemporaryDirectory assets;
  Json scenario = onSystem("14.5");
  scenario["speech"] = {{"recognitionDelay", 1e9}};
  harness::ProgramOptions options =
      vocalen({"transcribe", "--input", weatherRecording(), "--locale", "en_US"}, scenario,
              assets.path(), true);
  options.ownParent = true;
  harness::Program program(options);
  ASSERT_TRUE(program.waitForLog([](const Json& e) { return e["call"] == "recognitionTask"; }));

  program.endParent();
  const std::optional<int> status = program.waitExit(30);
  ASSERT_TRUE(status.has_value()) << "vocalen outlived its parent";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  EXPECT_TRUE(program.outputEnds());
}

}  // namespace
}  // namespace vocalen_e2e
