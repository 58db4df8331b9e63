#include "platform/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace {

using platform::RunLoop;
using platform::sim::advanceClocks;
using platform::sim::runtime::testing::eventually;
using Result = RunLoop::RunResult;

// A thread of its own with its own loop; body runs there and gets the loop.
class LoopThread {
 public:
  explicit LoopThread(std::function<void(RunLoop&)> body)
      : thread_([this, body = std::move(body)] {
          RunLoop& loop = RunLoop::current();
          loop_ = &loop;
          body(loop);
          done_ = true;
        }) {}
  ~LoopThread() { thread_.join(); }

  RunLoop& loop() {
    eventually([&] { return loop_.load() != nullptr; });
    return *loop_;
  }
  bool finishes() {
    return eventually([&] { return done_.load(); });
  }

 private:
  std::atomic<RunLoop*> loop_{nullptr};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(RunLoopTest, PerformRunsBlocksOnTheLoopsThreadInOrder) {
  std::vector<int> order;  // touched only on the loop's thread
  std::thread::id ranOn;
  Result result = Result::finished;
  LoopThread thread([&](RunLoop& loop) {
    loop.addSource([] {});  // keeps the loop from finishing before the blocks arrive
    result = loop.runFor(3600);
  });
  RunLoop& loop = thread.loop();
  for (int i = 0; i < 100; ++i) loop.perform([&order, i] { order.push_back(i); });
  loop.perform([&] {
    ranOn = std::this_thread::get_id();
    loop.stop();
  });
  ASSERT_TRUE(thread.finishes());
  EXPECT_EQ(result, Result::stopped);
  EXPECT_EQ(order.size(), 100u);
  for (int i = 0; i < static_cast<int>(order.size()); ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(RunLoopTest, RunForFinishesOnlyWhenNothingCouldWakeTheLoop) {
  Result empty = Result::timedOut;
  Result withSource = Result::finished;
  Result afterRemoval = Result::timedOut;
  Result afterOneShot = Result::timedOut;
  LoopThread thread([&](RunLoop& loop) {
    empty = loop.runFor(3600);
    const RunLoop::Id source = loop.addSource([] {});
    withSource = loop.runFor(0);
    loop.removeSource(source);
    afterRemoval = loop.runFor(3600);
    loop.addTimer(0, 0, [] {});
    afterOneShot = loop.runFor(3600);  // the timer fires, and then nothing is left
  });
  ASSERT_TRUE(thread.finishes());
  EXPECT_EQ(empty, Result::finished);
  EXPECT_EQ(withSource, Result::timedOut);
  EXPECT_EQ(afterRemoval, Result::finished);
  EXPECT_EQ(afterOneShot, Result::finished);
  // The main loop always has the main queue.
  EXPECT_EQ(RunLoop::main().runFor(0), Result::timedOut);
}

TEST(RunLoopTest, RunForTimesOutWhenTheClockIsAdvancedPastIt) {
  std::atomic<bool> running{false};
  Result result = Result::finished;
  LoopThread thread([&](RunLoop& loop) {
    loop.addSource([] {});
    loop.perform([&] { running = true; });  // runs after runFor took its deadline
    result = loop.runFor(3600);
  });
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  advanceClocks(3600);
  ASSERT_TRUE(thread.finishes());
  EXPECT_EQ(result, Result::timedOut);
}

TEST(RunLoopTest, StopEndsOnlyTheInnermostRun) {
  RunLoop& loop = RunLoop::main();
  EXPECT_FALSE(loop.isRunning());
  Result inner = Result::finished;
  bool runningInside = false;
  loop.perform([&] {
    runningInside = loop.isRunning();
    loop.perform([&] { loop.stop(); });
    inner = loop.runFor(3600);
    loop.stop();
  });
  EXPECT_EQ(loop.runFor(3600), Result::stopped);
  EXPECT_EQ(inner, Result::stopped);
  EXPECT_TRUE(runningInside);
  EXPECT_FALSE(loop.isRunning());
}

TEST(RunLoopTest, StopWhileNotRunningDoesNotEndTheNextRun) {
  RunLoop& loop = RunLoop::main();
  loop.stop();
  EXPECT_EQ(loop.runFor(0), Result::timedOut);
}

TEST(RunLoopTest, StopFromAnotherThreadEndsRun) {
  std::atomic<bool> running{false};
  LoopThread thread([&](RunLoop& loop) {
    loop.perform([&] { running = true; });
    loop.run();
  });
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  thread.loop().stop();
  EXPECT_TRUE(thread.finishes());
}

TEST(RunLoopTest, TimersFireOnPlatformTimeAndRepeatingOnesCoalesceOnTheirGrid) {
  RunLoop& loop = RunLoop::main();
  int once = 0;
  int repeating = 0;
  loop.addTimer(3600, 0, [&] { ++once; });
  const RunLoop::Id tick = loop.addTimer(1, 1, [&] { ++repeating; });
  loop.runFor(0);
  EXPECT_EQ(once + repeating, 0);

  advanceClocks(3600.5);  // 3600 fires of the repeating timer were missed
  loop.runFor(0);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeating, 1);
  loop.runFor(0);
  EXPECT_EQ(repeating, 1);

  advanceClocks(0.5);  // its grid: 1 + k seconds after it was added, not 1 s after the last fire
  loop.runFor(0);
  EXPECT_EQ(repeating, 2);
  EXPECT_EQ(once, 1);

  loop.removeTimer(tick);
  advanceClocks(5);
  loop.runFor(0);
  EXPECT_EQ(repeating, 2);
}

TEST(RunLoopTest, TimerAddedFromAnotherThreadWakesAWaitingLoop) {
  std::atomic<bool> waiting{false};
  std::thread::id firedOn;
  LoopThread thread([&](RunLoop& loop) {
    loop.addSource([] {});
    loop.perform([&] { waiting = true; });
    loop.runFor(3600);
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  RunLoop& loop = thread.loop();
  loop.addTimer(3600, 0, [&] {
    firedOn = std::this_thread::get_id();
    loop.stop();
  });
  advanceClocks(3600);
  ASSERT_TRUE(thread.finishes());
  EXPECT_NE(firedOn, std::this_thread::get_id());
}

TEST(RunLoopTest, SignalledSourceRunsOnceForSignalsThatCameTogether) {
  RunLoop& loop = RunLoop::main();
  int runs = 0;
  const RunLoop::Id source = loop.addSource([&] { ++runs; });
  loop.runFor(0);
  EXPECT_EQ(runs, 0);
  for (int i = 0; i < 3; ++i) loop.signalSource(source);
  loop.runFor(0);
  EXPECT_EQ(runs, 1);
  loop.runFor(0);
  EXPECT_EQ(runs, 1);

  std::thread([&] { loop.signalSource(source); }).join();
  loop.runFor(0);
  EXPECT_EQ(runs, 2);

  loop.removeSource(source);
  loop.signalSource(source);
  loop.runFor(0);
  EXPECT_EQ(runs, 2);
}

TEST(RunLoopTest, DescriptorSourceRunsWhileReadableAndAtEndOfFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RunLoop& loop = RunLoop::main();
  std::string read;
  bool endOfFile = false;
  RunLoop::Id source = 0;
  source = loop.addFileDescriptorSource(fds[0], [&] {
    char byte;
    if (::read(fds[0], &byte, 1) == 1) {
      read += byte;
      return;
    }
    endOfFile = true;
    loop.removeSource(source);
    loop.stop();
  });
  // The writer comes while the loop waits, so readiness must wake it.
  std::thread writer([&] {
    eventually([&] { return loop.isRunning(); });
    EXPECT_EQ(write(fds[1], "abc", 3), 3);
    close(fds[1]);
  });
  EXPECT_EQ(loop.runFor(3600), Result::stopped);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(read, "abc");
  EXPECT_TRUE(endOfFile);
}

}  // namespace
