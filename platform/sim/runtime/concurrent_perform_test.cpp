#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/queue.h"
#include "platform/semaphore.h"

namespace {

TEST(ConcurrentPerformTest, RunsEveryIndexOnceAndReturnsAfterTheLast) {
  for (std::size_t iterations : {0, 1, 2, 7, 100}) {
    std::vector<std::atomic<int>> runs(iterations);
    std::atomic<std::size_t> finished{0};
    platform::concurrentPerform(iterations, [&](std::size_t i) {
      ++runs[i];
      ++finished;
    });
    EXPECT_EQ(finished.load(), iterations);
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  }
}

TEST(ConcurrentPerformTest, BlocksRunAtOnceBesideTheCallingThread) {
  // Each block waits for the other, so the call returns only when two threads ran them at once.
  platform::Semaphore first;
  platform::Semaphore second;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  platform::concurrentPerform(2, [&](std::size_t i) {
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    (i == 0 ? first : second).signal();
    (i == 0 ? second : first).wait();
  });
  EXPECT_EQ(threads.size(), 2u);
}

TEST(ConcurrentPerformTest, RethrowsAfterTheOtherBlocksHaveRun) {
  std::atomic<int> ran{0};
  EXPECT_THROW(platform::concurrentPerform(10,
                                           [&](std::size_t i) {
                                             ++ran;
                                             if (i == 3) throw std::runtime_error("stripe");
                                           }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 10);
}

}  // namespace
