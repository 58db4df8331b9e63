#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "platform/platform.h"
#include "platform/run_loop.h"
#include "platform/sim/runtime/runtime_init.h"

namespace {

// Every test process brings the runtime up as platform::initialize() would, on the thread that
// runs the tests and before any test starts a thread: gtest_main's thread runs RUN_ALL_TESTS,
// which sets environments up before the first test. A death test's child runs it again (the
// threadsafe style executes the binary anew), so it has its own signal thread.
//
// The runtime leaves SIGHUP and SIGINT alone when the process starts with them ignored, and this
// binary may have inherited them so (nohup, a script's background job): they are set back to their
// default first, so that the tests that send them see them delivered. A death test's child keeps
// what its test process gave it: their defaults, or what that test set on purpose.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
    if (!deathTestChild) {
      for (const int signal : {SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
    }
    platform::sim::initializeRuntime();
  }
};

[[maybe_unused]] ::testing::Environment* const runtimeEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

TEST(MainThreadTest, OnlyTheInitializingThreadIsMain) {
  EXPECT_TRUE(platform::isMainThread());
  bool otherIsMain = true;
  std::thread([&] { otherIsMain = platform::isMainThread(); }).join();
  EXPECT_FALSE(otherIsMain);
}

TEST(MainThreadTest, MainLoopIsTheMainThreadsOwnLoop) {
  EXPECT_EQ(&platform::RunLoop::main(), &platform::RunLoop::current());
  const platform::RunLoop* first = nullptr;
  const platform::RunLoop* second = nullptr;
  std::thread([&] {
    first = &platform::RunLoop::current();
    second = &platform::RunLoop::current();
  }).join();
  EXPECT_NE(first, &platform::RunLoop::main());
  EXPECT_EQ(first, second);
}

TEST(MainThreadTest, InitializingAgainChangesNothing) {
  std::thread([] { platform::sim::initializeRuntime(); }).join();
  EXPECT_TRUE(platform::isMainThread());
}

}  // namespace
