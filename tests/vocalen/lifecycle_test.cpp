// How a run ends when its parent goes away: exit status 1 and no line.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

// The wait status of a child of this process once it ends, up to the real-time limit.
std::optional<int> reap(pid_t pid, double limitSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

TEST(LifecycleTest, TheParentGoingAwayEndsTheRunWithoutALine) {
  // Orphans come to this process, so that their exit status can be read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TemporaryDirectory assets;
  Json scenario = onSystem("14.5");
  scenario["speech"] = {{"recognitionDelay", 1e9}};
  harness::ProgramOptions options = vocalen({}, scenario, assets.path(), true);
  // An intermediate shell starts vocalen and tells its pid; killing the shell orphans vocalen.
  options.binary = "/bin/sh";
  options.arguments = {"-c",
                       "\"$0\" \"$@\" & echo $! >&2; wait",
                       std::string(std::getenv("KIV_BIN_DIR")) + "/vocalen",
                       "transcribe",
                       "--input",
                       weatherRecording(),
                       "--locale",
                       "en_US"};
  harness::Program shell(options);
  ASSERT_TRUE(shell.waitForLog([](const Json& e) { return e["call"] == "recognitionTask"; }));
  std::string told;
  for (int i = 0; i < 1000 && told.find('\n') == std::string::npos; ++i) {
    told = shell.stderrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const pid_t vocalen = static_cast<pid_t>(std::atol(told.c_str()));
  ASSERT_GT(vocalen, 1);

  shell.sendSignal(SIGKILL);
  ASSERT_TRUE(shell.waitExit().has_value());
  const std::optional<int> status = reap(vocalen, 30);
  ASSERT_TRUE(status.has_value()) << "vocalen outlived its parent";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  EXPECT_TRUE(shell.outputEnds());  // both gone, neither wrote a line
}

}  // namespace
}  // namespace vocalen_e2e
