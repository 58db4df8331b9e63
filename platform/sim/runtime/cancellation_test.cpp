#include "platform/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

TEST(CancellationToken, CopiesShareOneStateAndCallbacksRunOnce) {
  const CancellationToken token;
  const CancellationToken copy = token;
  int runs = 0;
  int removedRuns = 0;
  token.onCancel([&] { ++runs; });
  const CancellationToken::Id removed = token.onCancel([&] { ++removedRuns; });
  token.removeCallback(removed);
  EXPECT_FALSE(copy.isCancelled());
  EXPECT_NO_THROW(copy.throwIfCancelled());
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.isCancelled());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(removedRuns, 0);
  EXPECT_THROW(token.throwIfCancelled(), CancellationError);
  // Registered after the fact: runs at once.
  EXPECT_EQ(token.onCancel([&] { ++runs; }), 0u);
  EXPECT_EQ(runs, 2);
}

// Removal against cancellation at any moment: whenever the removal returns, the callback has
// either run to its end or will never run.
TEST(CancellationToken, NoCallbackRunsOnceItsRemovalHasReturned) {
  for (int round = 0; round < 200; ++round) {
    const CancellationToken token;
    std::atomic<bool> running = false;
    std::atomic<int> runs = 0;
    const CancellationToken::Id id = token.onCancel([&] {
      running = true;
      std::this_thread::yield();
      running = false;
      runs.fetch_add(1);
    });
    std::thread canceller([&] { token.cancel(); });
    token.removeCallback(id);
    const bool runningAtRemoval = running.load();
    const int runsAtRemoval = runs.load();
    canceller.join();
    ASSERT_FALSE(runningAtRemoval) << "still running when its removal returned, round " << round;
    ASSERT_EQ(runs.load(), runsAtRemoval) << "ran after its removal returned, round " << round;
  }
}

TEST(CancellationToken, ARemovalDuringTheCallbackReturnsOnceItHasRun) {
  for (int round = 0; round < 20; ++round) {
    const CancellationToken token;
    std::atomic<bool> running = false;
    std::atomic<bool> removalReturned = false;
    std::atomic<int> runs = 0;
    const CancellationToken::Id id = token.onCancel([&] {
      running = true;
      // Holds on until a removal that does not wait has returned, or for 50 ms otherwise: a
      // count of yields instead made the test last minutes on a loaded machine.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (!removalReturned.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
      }
      running = false;
      runs.fetch_add(1);
    });
    std::thread canceller([&] { token.cancel(); });
    while (!running.load()) std::this_thread::yield();
    token.removeCallback(id);
    const bool runningAtRemoval = running.load();
    removalReturned = true;
    canceller.join();
    ASSERT_FALSE(runningAtRemoval) << "still running when its removal returned, round " << round;
    ASSERT_EQ(runs.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace platform
