#include "platform/signal_source.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/runtime/runtime_thread.h"
#include "platform/sim/runtime/signal_hub.h"

// The runtime environment (main_thread_test.cpp) set SIGHUP and SIGINT to their default, blocked
// SIGHUP, SIGINT and SIGTERM and started the signal thread. Signals are sent with kill(getpid()),
// as another process would: raise() aims at the calling thread, and a signal blocked and pending on
// one thread is not the signal thread's to take.

namespace {

using platform::Queue;
using platform::SignalSource;
using platform::sim::runtime::claimedSignals;
using platform::sim::runtime::startThread;
using platform::sim::runtime::testing::eventually;

constexpr std::array<int, 3> kSignals{SIGHUP, SIGINT, SIGTERM};  // SIGTERM last, as it is sent

bool pendingForProcess(int signal) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

TEST(SignalSourceTest, ResumedSourceGetsTheSignalOnItsQueue) {
  for (const int signal : kSignals) {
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
  for (const int signal : kSignals) {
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

// How this process's runtime treats each signal, in kSignals order, once each has been sent to a
// source of its own on one queue: "delivered" (blocked on the main thread and on a runtime
// thread, claimed, its source run once) or "left ignored" (none of that, and still ignored after
// it came). Anything else is spelled out.
std::vector<std::string> treatments() {
  Queue queue("com.kiv.test.inherited");
  std::array<std::atomic<int>, kSignals.size()> runs{};
  std::vector<std::unique_ptr<SignalSource>> sources;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sources.push_back(
        std::make_unique<SignalSource>(kSignals[i], queue, [&runs, i] { ++runs[i]; }));
    sources.back()->resume();
  }
  sigset_t onMain;
  pthread_sigmask(SIG_BLOCK, nullptr, &onMain);
  sigset_t onRuntimeThread;
  startThread("kiv.test.mask", [&] {
    pthread_sigmask(SIG_BLOCK, nullptr, &onRuntimeThread);
  }).join();
  const std::vector<int> claimed = claimedSignals();
  for (const int signal : kSignals) kill(getpid(), signal);
  // The signal thread takes them lowest first, so SIGTERM's run is queued after the others'.
  eventually([&] { return runs.back().load() > 0; });
  queue.sync([] {});

  std::vector<std::string> found;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    const int signal = kSignals[i];
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    const bool blocked = sigismember(&onMain, signal) == 1;
    const bool blockedOnThread = sigismember(&onRuntimeThread, signal) == 1;
    const bool isClaimed = std::find(claimed.begin(), claimed.end(), signal) != claimed.end();
    const bool ignored = now.sa_handler == SIG_IGN;
    if (blocked && blockedOnThread && isClaimed && runs[i] == 1) {
      found.push_back("delivered");
    } else if (!blocked && !blockedOnThread && !isClaimed && runs[i] == 0 && ignored) {
      found.push_back("left ignored");
    } else {
      found.push_back("blocked " + std::to_string(blocked) + ", on a thread " +
                      std::to_string(blockedOnThread) + ", claimed " + std::to_string(isClaimed) +
                      ", runs " + std::to_string(runs[i]) + ", ignored " + std::to_string(ignored));
    }
  }
  return found;
}

// A parent that set SIGHUP or SIGINT aside keeps it so; SIGTERM ignored at start is delivered all
// the same, and every signal not ignored at start is delivered as ever. Each case needs a process
// that starts with its signal ignored: a death test's child inherits this process's dispositions.
TEST(SignalSourceDeathTest, OnlySighupOrSigintIgnoredAtStartIsLeftIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int ignored;
    std::vector<std::string> treatments;
  } cases[] = {
      {SIGHUP, {"left ignored", "delivered", "delivered"}},
      {SIGINT, {"delivered", "left ignored", "delivered"}},
      {SIGTERM, {"delivered", "delivered", "delivered"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignored);
    ::signal(c.ignored, SIG_IGN);
    EXPECT_EXIT(
        {
          const std::vector<std::string> found = treatments();
          for (const std::string& treatment : found) {
            std::fprintf(stderr, "%s\n", treatment.c_str());
          }
          _exit(found == c.treatments ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::signal(c.ignored, SIG_DFL);
  }
}

}  // namespace
