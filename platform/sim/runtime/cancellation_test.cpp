#include "platform/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

TEST(CancellationToken, NoCallbackRunsOnceItsRemovalHasReturned) {
  for (int round = 0; round < 200; ++round) {
    const CancellationToken token;
    auto alive = std::make_unique<std::atomic<int>>(0);
    std::atomic<int>* counter = alive.get();
    const CancellationToken::Id id = token.onCancel([counter] { counter->fetch_add(1); });
    std::thread canceller([&] { token.cancel(); });
    token.removeCallback(id);
    alive.reset();  // a callback still to come would touch freed memory
    canceller.join();
  }
}

}  // namespace
}  // namespace platform
