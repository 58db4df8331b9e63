#include "platform/timer_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace {

using platform::Queue;
using platform::TimerSource;
using platform::sim::advanceClocks;
using platform::sim::runtime::testing::eventually;

// A queue and a counting handler. settle() advances the clock by the given seconds and returns
// once every fire that advance made due has run: a probe queued with after() for the end of the
// advance comes due after every earlier deadline, and the deadline thread hands blocks to the
// queue in deadline order.
class TimerSourceTest : public ::testing::Test {
 protected:
  bool settle(double seconds) {
    std::atomic<bool> probed{false};
    queue.after(seconds, [&] { probed = true; });
    advanceClocks(seconds);
    const bool ok = eventually([&] { return probed.load(); });
    queue.sync([] {});
    return ok;
  }
  std::function<void()> counter() {
    return [this] {
      if (!queue.isCurrent()) offQueue = true;
      ++fires;
    };
  }

  Queue queue{"com.kiv.test.timers"};
  std::atomic<int> fires{0};
  std::atomic<bool> offQueue{false};
};

TEST_F(TimerSourceTest, RepeatingTimerFiresEachIntervalAndCoalescesMissedFires) {
  TimerSource timer(queue, counter());
  timer.schedule(1, 1);
  timer.resume();
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(fires.load(), 1);
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(fires.load(), 2);
  ASSERT_TRUE(settle(10));  // nine missed fires and a due one
  EXPECT_EQ(fires.load(), 3);
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(fires.load(), 4);
  EXPECT_FALSE(offQueue.load());
}

TEST_F(TimerSourceTest, CreatedSuspendedAndSuspensionsNest) {
  TimerSource timer(queue, counter());
  timer.schedule(1, std::nullopt);
  ASSERT_TRUE(settle(2));
  EXPECT_EQ(fires.load(), 0);

  timer.suspend();
  timer.resume();
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(fires.load(), 0);

  timer.resume();  // the deadline passed while suspended: it fires now, once
  EXPECT_TRUE(eventually([&] { return fires.load() == 1; }));
  ASSERT_TRUE(settle(5));
  EXPECT_EQ(fires.load(), 1);
}

TEST_F(TimerSourceTest, SuspendedRepeatingTimerFiresOnceOnResume) {
  TimerSource timer(queue, counter());
  timer.schedule(1, 1);
  timer.resume();
  ASSERT_TRUE(settle(1));
  timer.suspend();
  ASSERT_TRUE(settle(5));
  EXPECT_EQ(fires.load(), 1);
  timer.resume();
  EXPECT_TRUE(eventually([&] { return fires.load() == 2; }));
  ASSERT_TRUE(settle(0.5));
  EXPECT_EQ(fires.load(), 2);
}

TEST_F(TimerSourceTest, NoFireAfterCancelReturns) {
  TimerSource timer(queue, counter());
  timer.schedule(1, 1);
  timer.resume();
  ASSERT_TRUE(settle(1));
  EXPECT_FALSE(timer.isCancelled());
  timer.cancel();
  EXPECT_TRUE(timer.isCancelled());
  ASSERT_TRUE(settle(5));
  EXPECT_EQ(fires.load(), 1);

  timer.schedule(0, 1);  // a cancelled timer stays cancelled
  ASSERT_TRUE(settle(2));
  EXPECT_EQ(fires.load(), 1);
}

TEST_F(TimerSourceTest, HandlerMayCancelItsOwnTimerAndDestructionCancels) {
  std::unique_ptr<TimerSource> timer;
  timer = std::make_unique<TimerSource>(queue, [&] {
    ++fires;
    timer->cancel();
  });
  timer->schedule(1, 1);
  timer->resume();
  ASSERT_TRUE(settle(3));
  EXPECT_EQ(fires.load(), 1);
  EXPECT_TRUE(timer->isCancelled());

  auto dropped = std::make_unique<TimerSource>(queue, counter());
  dropped->schedule(1, 1);
  dropped->resume();
  dropped.reset();
  ASSERT_TRUE(settle(3));
  EXPECT_EQ(fires.load(), 1);
}

TEST_F(TimerSourceTest, RunsNeverOverlapOnAConcurrentQueue) {
  // Shared with the handler: a run already under way when cancel() returns may still finish.
  struct Record {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> runs{0};
  };
  const auto record = std::make_shared<Record>();
  TimerSource timer(platform::globalQueue(), [record] {
    if (record->inside.fetch_add(1) != 0) record->overlapped = true;
    ++record->runs;
    record->inside.fetch_sub(1);
  });
  timer.schedule(0, 0.0001);
  timer.resume();
  EXPECT_TRUE(eventually([&] { return record->runs.load() >= 50; }));
  timer.cancel();
  EXPECT_FALSE(record->overlapped.load());
}

TEST(TimerSourceDeathTest, ResumingMoreOftenThanSuspendedAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Queue queue("com.kiv.test.overresume");
        TimerSource timer(queue, [] {});
        timer.resume();
        timer.resume();
      },
      "TimerSource resumed more often than suspended");
}

}  // namespace
