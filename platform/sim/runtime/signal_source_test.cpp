#include "platform/signal_source.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/sim/runtime/runtime_test_support.h"

// The runtime environment (main_thread_test.cpp) blocked SIGHUP, SIGINT and SIGTERM and started
// the signal thread. Signals are sent with kill(getpid()), as another process would: raise() aims
// at the calling thread, and a signal blocked and pending on one thread is not the signal thread's
// to take.

namespace {

using platform::Queue;
using platform::SignalSource;
using platform::sim::runtime::testing::eventually;

bool pendingForProcess(int signal) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

TEST(SignalSourceTest, ResumedSourceGetsTheSignalOnItsQueue) {
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    Queue queue("com.kiv.test.signals");
    std::atomic<int> runs{0};
    std::atomic<bool> onQueue{false};
    SignalSource source(signal, queue, [&] {
      onQueue = queue.isCurrent();
      ++runs;
    });
    source.resume();
    ASSERT_EQ(kill(getpid(), signal), 0);
    EXPECT_TRUE(eventually([&] { return runs.load() == 1; })) << signal;
    EXPECT_TRUE(onQueue.load()) << signal;
  }
}

TEST(SignalSourceTest, SignalBeforeResumeIsDeliveredOnResume) {
  Queue queue("com.kiv.test.early");
  std::atomic<int> runs{0};
  SignalSource source(SIGINT, queue, [&] { ++runs; });
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_TRUE(eventually([] { return !pendingForProcess(SIGINT); }));  // the signal thread has it
  source.resume();
  EXPECT_TRUE(eventually([&] { return runs.load() == 1; }));
}

TEST(SignalSourceTest, EveryResumedSourceGetsItAndCancelledOnesDoNot) {
  Queue queue("com.kiv.test.many");
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  std::atomic<int> cancelled{0};
  SignalSource a(SIGTERM, queue, [&] { ++first; });
  SignalSource b(SIGTERM, queue, [&] { ++second; });
  SignalSource c(SIGTERM, queue, [&] { ++cancelled; });
  a.resume();
  b.resume();
  c.resume();
  c.cancel();
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_TRUE(eventually([&] { return first.load() == 1 && second.load() == 1; }));
  queue.sync([] {});  // c's run would have been queued with theirs
  EXPECT_EQ(cancelled.load(), 0);
}

TEST(SignalSourceDeathTest, SignalThatNoSourceClaimsEndsTheProcessAsByDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          kill(getpid(), signal);
          platform::sleepFor(5);
          _exit(0);
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
  }
}

TEST(SignalSourceDeathTest, SignalAfterEverySourceForItIsCancelledEndsTheProcessAsByDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          Queue queue("com.kiv.test.gone");
          SignalSource resumed(SIGTERM, queue, [] {});
          resumed.resume();
          SignalSource neverResumed(SIGTERM, queue, [] {});
        }  // both cancelled as they are destroyed
        kill(getpid(), SIGTERM);
        platform::sleepFor(5);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
