#include "platform/condition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/semaphore.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace {

using platform::sim::advanceClocks;
using platform::sim::runtime::testing::advanceUntil;
using platform::sim::runtime::testing::eventually;

TEST(ConditionTest, FarDeadlineEndsPromptlyAfterAnAdvance) {
  std::mutex mutex;
  platform::Condition condition;
  bool waiting = false;
  std::atomic<bool> done{false};
  bool result = true;
  const std::uint64_t deadline = platform::uptimeDeadlineAfter(3600);
  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    waiting = true;
    result = condition.waitUntil(lock, deadline, [] { return false; });
    done = true;
  });
  // Once the flag is seen under the mutex, the waiter sleeps in the condition.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return waiting;
  }));
  advanceClocks(3600);
  EXPECT_TRUE(eventually([&] { return done.load(); }));
  waiter.join();
  EXPECT_FALSE(result);
}

TEST(ConditionTest, NotifyEndsAWaitBeforeItsDeadline) {
  std::mutex mutex;
  platform::Condition condition;
  bool ready = false;
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    result = condition.waitUntil(lock, platform::uptimeDeadlineAfter(3600), [&] { return ready; });
  });
  {
    std::lock_guard lock(mutex);
    ready = true;
  }
  condition.notifyAll();
  waiter.join();
  EXPECT_TRUE(result);
}

TEST(ConditionTest, PassedDeadlineReturnsFalseAtOnce) {
  std::mutex mutex;
  platform::Condition condition;
  std::unique_lock lock(mutex);
  EXPECT_FALSE(condition.waitUntil(lock, 0));
  EXPECT_FALSE(condition.waitUntil(lock, platform::uptimeNanoseconds()));
}

TEST(SemaphoreTest, WaitForEndsWithoutASignalAfterAnAdvance) {
  platform::Semaphore semaphore;
  std::atomic<bool> done{false};
  bool result = true;
  std::thread waiter([&] {
    result = semaphore.waitFor(3600);
    done = true;
  });
  EXPECT_TRUE(advanceUntil([&] { return done.load(); }, 3600));
  waiter.join();
  EXPECT_FALSE(result);
}

TEST(SemaphoreTest, WaitUntilAFarDeadlineEndsAfterOneAdvance) {
  platform::Semaphore semaphore;
  std::atomic<bool> done{false};
  const std::uint64_t deadline = platform::uptimeDeadlineAfter(3600);
  std::thread waiter([&] {
    EXPECT_FALSE(semaphore.waitUntil(deadline));
    done = true;
  });
  advanceClocks(3600);
  EXPECT_TRUE(eventually([&] { return done.load(); }));
  waiter.join();
}

TEST(SemaphoreTest, CountsSignalsAndWakesWaiters) {
  platform::Semaphore semaphore(2);
  EXPECT_TRUE(semaphore.waitFor(0));
  EXPECT_TRUE(semaphore.waitFor(0));
  EXPECT_FALSE(semaphore.waitFor(0));

  std::atomic<int> taken{0};
  std::thread first([&] {
    semaphore.wait();
    ++taken;
  });
  std::thread second([&] {
    if (semaphore.waitFor(3600)) ++taken;
  });
  semaphore.signal();
  semaphore.signal();
  first.join();
  second.join();
  EXPECT_EQ(taken.load(), 2);
  EXPECT_FALSE(semaphore.waitFor(0));
}

}  // namespace
