#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "platform/run_loop.h"
#include "platform/sim/runtime/runtime_init.h"

namespace {

// Every test process brings the runtime up as platform::initialize() would, on the thread that
// runs the tests and before any test starts a thread: gtest_main's thread runs RUN_ALL_TESTS,
// which sets environments up before the first test. A death test's child runs it again (the
// threadsafe style executes the binary anew), so it has its own signal thread.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { platform::sim::initializeRuntime(); }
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
