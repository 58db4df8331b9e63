#include "platform/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/run_loop.h"
#include "platform/semaphore.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace {

using platform::QualityOfService;
using platform::Queue;
using platform::sim::advanceClocks;
using platform::sim::runtime::testing::eventually;

// Runs the main loop on the calling (main) thread until the predicate holds or 5 s of real time.
bool runMainLoopUntil(const std::function<bool()>& predicate) {
  return eventually([&] {
    platform::RunLoop::main().runFor(0);
    return predicate();
  });
}

TEST(SerialQueueTest, RunsBlocksOneAtATimeInTheOrderQueued) {
  Queue queue("com.kiv.test.serial");
  constexpr int producers = 8;
  constexpr int blocksEach = 500;
  std::vector<std::pair<int, int>> ran;  // touched only by the queue's blocks
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int producer = 0; producer < producers; ++producer) {
    threads.emplace_back([&, producer] {
      for (int i = 0; i < blocksEach; ++i) {
        queue.async([&, producer, i] {
          if (inside.fetch_add(1) != 0) overlapped = true;
          ran.emplace_back(producer, i);
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::pair<int, int>> seen;
  queue.sync([&] { seen = ran; });

  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(producers * blocksEach));
  std::vector<int> next(producers, 0);
  for (const auto& [producer, i] : seen) {
    EXPECT_EQ(i, next[producer]) << "producer " << producer;
    next[producer] = i + 1;
  }
}

TEST(SerialQueueTest, SyncRunsTheBlockAsTheQueuesAndReturnsAfterIt) {
  Queue queue("com.kiv.test.sync");
  EXPECT_EQ(platform::currentQueueLabel(), "");
  EXPECT_FALSE(queue.isCurrent());
  int value = 0;
  std::string label;
  bool current = false;
  queue.sync([&] {
    value = 42;
    label = platform::currentQueueLabel();
    current = queue.isCurrent();
  });
  EXPECT_EQ(value, 42);
  EXPECT_EQ(label, "com.kiv.test.sync");
  EXPECT_TRUE(current);
  EXPECT_EQ(platform::currentQueueLabel(), "");
}

TEST(SerialQueueTest, SyncFromAnotherQueueCountsAsBothQueues) {
  Queue outer("com.kiv.test.outer");
  Queue inner("com.kiv.test.inner");
  std::string label;
  bool onOuter = false;
  bool onInner = false;
  outer.sync([&] {
    inner.sync([&] {
      label = platform::currentQueueLabel();
      onOuter = outer.isCurrent();
      onInner = inner.isCurrent();
    });
  });
  EXPECT_EQ(label, "com.kiv.test.inner");
  EXPECT_TRUE(onOuter);
  EXPECT_TRUE(onInner);
}

TEST(SerialQueueTest, SyncPassesTheBlocksExceptionToTheCaller) {
  Queue queue("com.kiv.test.throws");
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  int after = 0;
  queue.sync([&] { after = 1; });
  EXPECT_EQ(after, 1);
}

TEST(SerialQueueDeathTest, SyncThatCouldNeverReturnAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Queue queue("com.kiv.test.self");
        queue.sync([&] { queue.sync([] {}); });
      },
      "Queue::sync on the queue it runs on \\(queue \"com.kiv.test.self\"\\)");
  EXPECT_DEATH(
      {
        Queue first("com.kiv.test.first");
        Queue second("com.kiv.test.second");
        first.sync([&] { second.sync([&] { first.sync([] {}); }); });
      },
      "Queue::sync on the queue it runs on \\(queue \"com.kiv.test.first\"\\)");
  EXPECT_DEATH(platform::mainQueue().sync([] {}), "queue \"com.kiv.main\"");
}

TEST(SerialQueueDeathTest, ExceptionEscapingAnAsyncBlockEndsTheProcessNamingTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Queue queue("com.kiv.test.escape");
        queue.async([] { throw std::runtime_error("boom"); });
      },  // the destructor runs the block
      "uncaught exception in a block of queue \"com.kiv.test.escape\": boom");
}

TEST(SerialQueueDeathTest, TheProgramsTerminateHandlerSeesTheExceptionThatEscaped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::set_terminate([] {
          try {
            std::rethrow_exception(std::current_exception());
          } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "handled: out of memory\n");
            std::_Exit(3);
          } catch (...) {
          }
          std::_Exit(4);
        });
        Queue queue("com.kiv.test.escape");
        queue.async([] { throw std::bad_alloc(); });
      },
      testing::ExitedWithCode(3),
      "uncaught exception in a block of queue \"com.kiv.test.escape\": std::bad_alloc\n"
      "handled: out of memory");
}

TEST(SerialQueueTest, AQueueLetGoInsideItsOwnBlockEndsOnceItsBlocksHaveRun) {
  auto queue = std::make_shared<Queue>("com.kiv.test.self");
  platform::Semaphore queued;
  platform::Semaphore ran;
  std::atomic<bool> laterRan{false};
  queue->async([&queue, &queued] {
    queued.wait();
    queue.reset();  // the last owner
  });
  queue->async([&] {
    laterRan = true;
    ran.signal();
  });
  queued.signal();
  ran.wait();
  EXPECT_TRUE(laterRan);
}

TEST(SerialQueueTest, AfterFiresOnceTheClockIsAdvancedWithoutRealWaiting) {
  Queue queue("com.kiv.test.after");
  std::atomic<bool> fired{false};
  std::string label;
  queue.after(3600, [&] {
    label = platform::currentQueueLabel();
    fired = true;
  });
  advanceClocks(3600);
  EXPECT_TRUE(eventually([&] { return fired.load(); }));
  queue.sync([] {});
  EXPECT_EQ(label, "com.kiv.test.after");
}

TEST(SerialQueueTest, AfterBlocksComeDueInDeadlineOrder) {
  Queue queue("com.kiv.test.order");
  std::atomic<bool> late{false};
  std::atomic<bool> early{false};
  bool lateBeforeEarly = true;
  queue.after(10, [&] { late = true; });
  queue.after(5, [&] {
    lateBeforeEarly = late.load();
    early = true;
  });
  advanceClocks(5);
  ASSERT_TRUE(eventually([&] { return early.load(); }));
  queue.sync([] {});
  EXPECT_FALSE(lateBeforeEarly);
  EXPECT_FALSE(late.load());
  advanceClocks(5);
  EXPECT_TRUE(eventually([&] { return late.load(); }));
}

TEST(SerialQueueTest, AfterWithNoDelayKeepsItsPlaceAmongAsyncBlocks) {
  Queue queue("com.kiv.test.now");
  std::vector<int> order;
  queue.async([&] { order.push_back(1); });
  queue.after(0, [&] { order.push_back(2); });
  queue.after(-5, [&] { order.push_back(3); });
  queue.async([&] { order.push_back(4); });
  queue.sync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(SerialQueueTest, DestructorRunsQueuedBlocksAndDropsPendingAfters) {
  auto sentinel = std::make_shared<int>(0);
  int ran = 0;
  {
    Queue queue("com.kiv.test.drain");
    platform::Semaphore gate;
    queue.async([&] { gate.wait(); });
    for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
    queue.after(3600, [&, sentinel] { ran = -1000; });
    EXPECT_EQ(sentinel.use_count(), 2);
    gate.signal();
  }
  EXPECT_EQ(ran, 100);
  EXPECT_EQ(sentinel.use_count(), 1);  // the pending block is gone, not just parked
  advanceClocks(3600);
}

TEST(MainQueueTest, BlocksRunOnTheMainThreadInOrderWhileTheMainLoopRuns) {
  constexpr int producers = 4;
  constexpr int blocksEach = 100;
  std::vector<std::pair<int, int>> ran;  // touched only on the main thread
  std::atomic<int> count{0};
  std::atomic<bool> offMain{false};
  std::atomic<bool> notCurrent{false};
  std::vector<std::thread> threads;
  for (int producer = 0; producer < producers; ++producer) {
    threads.emplace_back([&, producer] {
      for (int i = 0; i < blocksEach; ++i) {
        platform::mainQueue().async([&, producer, i] {
          if (!platform::isMainThread()) offMain = true;
          if (!platform::mainQueue().isCurrent() ||
              platform::currentQueueLabel() != "com.kiv.main") {
            notCurrent = true;
          }
          ran.emplace_back(producer, i);
          ++count;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(runMainLoopUntil([&] { return count.load() == producers * blocksEach; }));
  EXPECT_FALSE(offMain.load());
  EXPECT_FALSE(notCurrent.load());
  std::vector<int> next(producers, 0);
  for (const auto& [producer, i] : ran) {
    EXPECT_EQ(i, next[producer]);
    next[producer] = i + 1;
  }
}

TEST(MainQueueTest, ANestedLoopInsideAMainQueueBlockRunsNoOtherMainQueueBlock) {
  std::vector<std::string> log;
  bool performed = false;
  platform::mainQueue().async([&] {
    log.push_back("first begins");
    platform::RunLoop::main().perform([&] { performed = true; });
    runMainLoopUntil([&] { return performed; });
    platform::RunLoop::main().runFor(0);
    log.push_back("first ends");
  });
  platform::mainQueue().async([&] { log.push_back("second"); });
  ASSERT_TRUE(runMainLoopUntil([&] { return log.size() == 3; }));
  EXPECT_TRUE(performed);  // other work does run in the nested loop
  EXPECT_EQ(log, (std::vector<std::string>{"first begins", "first ends", "second"}));
}

TEST(MainQueueTest, SyncFromAnotherThreadRunsOnTheMainThread) {
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    platform::mainQueue().sync([&] { ranOnMain = platform::isMainThread(); });
    done = true;
  });
  EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(GlobalQueueTest, OneQueuePerQualityOfServiceWithItsLabel) {
  const std::pair<QualityOfService, const char*> cases[] = {
      {QualityOfService::background, "com.kiv.global.background"},
      {QualityOfService::utility, "com.kiv.global.utility"},
      {QualityOfService::standard, "com.kiv.global.standard"},
      {QualityOfService::userInitiated, "com.kiv.global.userInitiated"},
      {QualityOfService::userInteractive, "com.kiv.global.userInteractive"},
  };
  for (const auto& [qos, label] : cases) {
    Queue& queue = platform::globalQueue(qos);
    EXPECT_EQ(&queue, &platform::globalQueue(qos));
    EXPECT_EQ(queue.label(), label);
    std::string seen;
    bool current = false;
    queue.sync([&] {
      seen = platform::currentQueueLabel();
      current = queue.isCurrent();
    });
    EXPECT_EQ(seen, label);
    EXPECT_TRUE(current);
  }
  EXPECT_EQ(&platform::globalQueue(), &platform::globalQueue(QualityOfService::standard));
}

TEST(GlobalQueueTest, BlocksRunConcurrently) {
  constexpr int blocks = 6;
  std::atomic<int> arrived{0};
  std::atomic<int> metAll{0};
  for (int i = 0; i < blocks; ++i) {
    platform::globalQueue().async([&] {
      ++arrived;
      if (eventually([&] { return arrived.load() == blocks; })) ++metAll;
    });
  }
  EXPECT_TRUE(eventually([&] { return metAll.load() == blocks; }, 10));
}

TEST(GlobalQueueTest, BlocksThatNeverReturnStarveNoOtherBlock) {
  Queue& queue = platform::globalQueue(QualityOfService::userInitiated);
  platform::Semaphore release;
  std::atomic<int> blockersDone{0};
  for (int i = 0; i < 3; ++i) {
    queue.async([&] {
      release.wait();
      ++blockersDone;
    });
  }
  std::atomic<int> others{0};
  for (int i = 0; i < 5; ++i) queue.async([&] { ++others; });
  EXPECT_TRUE(eventually([&] { return others.load() == 5; }));
  int fromInside = 0;
  queue.sync([&] { queue.sync([&] { fromInside = 1; }); });
  EXPECT_EQ(fromInside, 1);
  for (int i = 0; i < 3; ++i) release.signal();
  EXPECT_TRUE(eventually([&] { return blockersDone.load() == 3; }));
}

}  // namespace
