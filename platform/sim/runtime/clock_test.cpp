#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace {

using platform::sim::advanceClocks;
using platform::sim::clockOffsetNanoseconds;
using platform::sim::runtime::testing::advanceUntil;

constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();

TEST(ClockTest, AdvanceMovesBothClocksByTheSameOffset) {
  const std::int64_t offsetBefore = clockOffsetNanoseconds();
  const std::uint64_t uptimeBefore = platform::uptimeNanoseconds();
  const double wallBefore = platform::wallClockNow();
  advanceClocks(2.5);
  const std::uint64_t uptimeAfter = platform::uptimeNanoseconds();
  const double wallAfter = platform::wallClockNow();

  EXPECT_EQ(clockOffsetNanoseconds() - offsetBefore, 2'500'000'000);
  // The real clocks move on too, by far less than a second during the test.
  EXPECT_GE(uptimeAfter - uptimeBefore, 2'500'000'000u);
  EXPECT_LT(uptimeAfter - uptimeBefore, 3'500'000'000u);
  EXPECT_GE(wallAfter - wallBefore, 2.5 - 1e-6);
  EXPECT_LT(wallAfter - wallBefore, 3.5);
}

TEST(ClockTest, AdvanceRefusesNegativeAndNotANumber) {
  for (const double seconds : {-1.0, -1e-9, std::nan("")}) {
    const std::int64_t before = clockOffsetNanoseconds();
    EXPECT_THROW(advanceClocks(seconds), std::invalid_argument) << seconds;
    EXPECT_EQ(clockOffsetNanoseconds(), before) << seconds;
  }
}

TEST(ClockTest, DeadlineAfterClampsToNowAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double seconds : {-1.0, 0.0, -inf, std::nan("")}) {
    const std::uint64_t before = platform::uptimeNanoseconds();
    const std::uint64_t deadline = platform::uptimeDeadlineAfter(seconds);
    EXPECT_GE(deadline, before) << seconds;
    EXPECT_LE(deadline, platform::uptimeNanoseconds()) << seconds;
  }
  for (const double seconds : {inf, 1e300, 1.9e10}) {
    EXPECT_EQ(platform::uptimeDeadlineAfter(seconds), forever) << seconds;
  }
  const std::uint64_t before = platform::uptimeNanoseconds();
  const std::uint64_t deadline = platform::uptimeDeadlineAfter(1.5);
  EXPECT_GE(deadline, before + 1'500'000'000u);
  EXPECT_LE(deadline, platform::uptimeNanoseconds() + 1'500'000'000u);
}

TEST(ClockTest, SleepEndsWhenTheClockIsAdvancedPastIt) {
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    platform::sleepFor(3600);
    woke = true;
  });
  EXPECT_TRUE(advanceUntil([&] { return woke.load(); }, 3600));
  sleeper.join();
}

TEST(ClockTest, HeldClocksMoveOnlyByAdvancesAndGoOnFromWhereTheyStood) {
  struct Release {
    ~Release() { platform::sim::holdClocks(false); }
  } release;
  platform::sim::holdClocks(true);
  platform::sim::holdClocks(true);  // a second hold changes nothing
  const std::uint64_t uptime = platform::uptimeNanoseconds();
  const double wall = platform::wallClockNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(platform::uptimeNanoseconds(), uptime);
  EXPECT_NEAR(platform::wallClockNow(), wall, 1e-3);

  advanceClocks(1.5);
  EXPECT_EQ(platform::uptimeNanoseconds() - uptime, 1'500'000'000u);
  EXPECT_NEAR(platform::wallClockNow() - wall, 1.5, 1e-3);

  // Released, they go on from where they stood, without the time they were held.
  platform::sim::holdClocks(false);
  const std::uint64_t released = platform::uptimeNanoseconds();
  EXPECT_GE(released, uptime + 1'500'000'000u);
  EXPECT_LT(released, uptime + 1'520'000'000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(platform::uptimeNanoseconds(), released);
}

}  // namespace
