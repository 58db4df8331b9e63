#include "platform/sim/runtime/work_in_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/queue.h"
#include "platform/run_loop.h"
#include "platform/semaphore.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/timer_source.h"

namespace {

using platform::Queue;
using platform::sim::workInFlight;
using platform::sim::runtime::testing::eventually;

// Ends the child process with the first count that was not as expected.
void expectCount(std::int64_t expected, const char* when) {
  if (eventually([&] { return workInFlight() == expected; })) return;
  std::fprintf(stderr, "%s: %lld in flight, expected %lld\n", when,
               static_cast<long long>(workInFlight()), static_cast<long long>(expected));
  std::_Exit(1);
}

// What the fuzz harness relies on: every block and deadline counts until it has run, and
// nothing is left once they have. In a process of its own, where no other test's work counts
// (one leaves a block that never returns).
TEST(WorkInFlightDeathTest, EachBlockAndDeadlineCountsUntilItHasRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        expectCount(0, "at the start");
        platform::sim::holdClocks(true);

        Queue queue("com.kiv.test.inflight");
        platform::Semaphore release;
        queue.async([&] { release.wait(); });
        queue.async([] {});
        expectCount(2, "a running block and a queued one");
        release.signal();
        expectCount(0, "both blocks ran");

        std::atomic<bool> global{false};
        platform::globalQueue().async([&] {
          release.wait();
          global = true;
        });
        expectCount(1, "a global block running");
        release.signal();
        expectCount(0, "the global block returned");

        queue.after(5, [] {});
        expectCount(1, "an after() block not yet due");
        platform::sim::advanceClocks(5);
        expectCount(0, "the after() block ran");

        {
          std::atomic<int> fires{0};
          platform::TimerSource timer(queue, [&] { ++fires; });
          timer.schedule(1, 1);
          timer.resume();
          expectCount(1, "an armed repeating timer");
          platform::sim::advanceClocks(1);
          if (!eventually([&] { return fires.load() == 1; })) std::_Exit(1);
          expectCount(1, "the timer armed again after a fire");
        }
        expectCount(0, "the timer cancelled");

        {
          // Main run loop timers: a one-shot one until it fired or was removed, a repeating one
          // for as long as it is scheduled.
          platform::RunLoop& loop = platform::RunLoop::main();
          bool fired = false;
          loop.addTimer(1, 0, [&] { fired = true; });
          const platform::RunLoop::Id removed = loop.addTimer(1, 0, [] {});
          expectCount(2, "two one-shot main loop timers");
          loop.removeTimer(removed);
          expectCount(1, "a one-shot main loop timer removed");
          platform::sim::advanceClocks(1);
          loop.runFor(0);
          if (!fired) std::_Exit(1);
          expectCount(0, "the other one fired");
          int fires = 0;
          const platform::RunLoop::Id repeating = loop.addTimer(1, 1, [&] { ++fires; });
          platform::sim::advanceClocks(1);
          loop.runFor(0);
          if (fires != 1) std::_Exit(1);
          expectCount(1, "a repeating main loop timer after a fire");
          loop.removeTimer(repeating);
          expectCount(0, "the repeating main loop timer removed");
        }

        platform::sim::holdClocks(false);  // the main loop below waits in platform time
        platform::mainQueue().async([] {});
        expectCount(1, "a main queue block before the main loop runs");
        const bool quiet = platform::sim::runtime::testing::runMainLoopUntilQuiet();
        std::_Exit(quiet && global ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
