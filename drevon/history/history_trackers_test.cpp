#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drevon/history/history_continuity.h"
#include "drevon/history/history_gesture_state.h"
#include "drevon/history/history_input_identity.h"
#include "drevon/history/history_loss_flush.h"
#include "drevon/history/history_transitions.h"
#include "platform/queue.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace drevon {
namespace {

using Lines = std::vector<std::string>;
using platform::sim::runtime::testing::eventually;

// A tracker whose baseline is the given lines, acknowledged.
HistoryContinuity acknowledged(const Lines& lines) {
  HistoryContinuity continuity;
  const auto frame = continuity.prepare(lines);
  continuity.written(*frame);
  return continuity;
}

TEST(HistoryContinuityTest, FramesAgainstTheBaselineAsSetsOfLines) {
  struct Case {
    std::optional<Lines> baseline;
    Lines lines;
    std::optional<std::string> mode;
    std::string text;
  } cases[] = {
      {std::nullopt, {"a", "b"}, "full", "a\nb"},
      {std::nullopt, {}, "full", ""},
      {Lines{"a", "b"}, {"b", "a"}, std::nullopt, ""},
      {Lines{"a", "b"}, {"a", "b", "a"}, std::nullopt, ""},  // counts do not matter on both sides
      {Lines{"a", "b"}, {"a", "c"}, "diff", "- b\n+ c"},
      {Lines{"a", "b", "b"}, {"a"}, "diff", "- b\n- b"},  // one entry per occurrence
      {Lines{"x"}, {"c", "a", "c"}, "diff", "- x\n+ c\n+ a\n+ c"},
      {Lines{"a"}, {}, "diff", "- a"},
      {Lines{}, {"a"}, "diff", "+ a"},
  };
  for (const auto& c : cases) {
    HistoryContinuity continuity = c.baseline ? acknowledged(*c.baseline) : HistoryContinuity();
    const auto frame = continuity.prepare(c.lines);
    ASSERT_EQ(frame.has_value(), c.mode.has_value()) << c.text;
    if (!frame) continue;
    EXPECT_EQ(frame->mode, *c.mode);
    EXPECT_EQ(frame->text, c.text);
    EXPECT_EQ(frame->lines, c.lines);
    EXPECT_EQ(continuity.pending(), frame->id);
  }
}

TEST(HistoryContinuityTest, TextLimitAndLongDifferences) {
  const std::string half(8191, 'x');
  struct Case {
    std::optional<Lines> baseline;
    Lines lines;
    std::optional<std::string> mode;
    bool lost;
  } cases[] = {
      {std::nullopt, {half, half + "y"}, "full", false},        // 8191 + 1 + 8192 = 16384
      {std::nullopt, {half, half + "yz"}, std::nullopt, true},  // 16385
      {std::nullopt, {std::string(16384, 'a')}, "full", false},
      {std::nullopt, {std::string(16385, 'a')}, std::nullopt, true},
      // The difference is longer than the snapshot: sent full.
      {Lines{std::string(9000, 'b')}, {std::string(8000, 'c')}, "full", false},
      // Both too long: nothing sent.
      {Lines{std::string(9000, 'b')},
       {std::string(8200, 'c'), std::string(8200, 'd')},
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    HistoryContinuity continuity = c.baseline ? acknowledged(*c.baseline) : HistoryContinuity();
    const std::uint64_t revision = continuity.revision();
    const auto frame = continuity.prepare(c.lines);
    ASSERT_EQ(frame.has_value(), c.mode.has_value());
    if (frame) {
      EXPECT_EQ(frame->mode, *c.mode);
    }
    EXPECT_EQ(continuity.revision(), revision + (c.lost ? 1 : 0));
    if (c.lost) {
      EXPECT_EQ(continuity.baseline(), std::nullopt);
      EXPECT_EQ(continuity.pending(), std::nullopt);
    }
  }
}

TEST(HistoryContinuityTest, OneFrameInFlightAndCompletions) {
  HistoryContinuity continuity;
  const auto first = continuity.prepare({"a"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->revision, 0u);
  EXPECT_EQ(continuity.prepare({"b"}), std::nullopt);  // one in flight

  // A frame that is not the pending one changes nothing on written().
  HistoryContinuity::Frame stranger = *first;
  stranger.id = "other";
  continuity.written(stranger);
  EXPECT_EQ(continuity.pending(), first->id);
  EXPECT_EQ(continuity.baseline(), std::nullopt);

  continuity.written(*first);
  EXPECT_EQ(continuity.pending(), std::nullopt);
  EXPECT_EQ(continuity.baseline(), Lines{"a"});
  EXPECT_EQ(continuity.prepare({"a"}), std::nullopt);  // nothing changed

  // A loss between preparation and completion: written, but the baseline stays dropped.
  const auto second = continuity.prepare({"a", "b"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mode, "diff");
  continuity.lost();
  EXPECT_EQ(continuity.revision(), 1u);
  EXPECT_EQ(continuity.pending(), second->id);  // stays pending until completed
  continuity.written(*second);
  EXPECT_EQ(continuity.pending(), std::nullopt);
  EXPECT_EQ(continuity.baseline(), std::nullopt);
  const auto third = continuity.prepare({"a", "b"});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->mode, "full");
  EXPECT_EQ(third->revision, 1u);
  EXPECT_NE(third->id, second->id);

  // Rejected: pending clears, revision rises, baseline dropped.
  continuity.rejected(*third);
  EXPECT_EQ(continuity.pending(), std::nullopt);
  EXPECT_EQ(continuity.revision(), 2u);

  // Rejecting a frame that is no longer pending still drops the baseline.
  const auto fourth = continuity.prepare({"c"});
  continuity.written(*fourth);
  ASSERT_EQ(continuity.baseline(), Lines{"c"});
  continuity.rejected(*third);
  EXPECT_EQ(continuity.baseline(), std::nullopt);
  EXPECT_EQ(continuity.revision(), 3u);
}

TEST(HistoryInputIdentityTest, FreshSample) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double age;
    bool fresh;
  } cases[] = {{0, true},       {0.999, true}, {1.0, false},
               {-0.001, false}, {nan, false},  {std::numeric_limits<double>::infinity(), false}};
  for (const auto& c : cases) EXPECT_EQ(HistoryInputIdentity::freshSample(c.age), c.fresh) << c.age;
}

TEST(HistoryInputIdentityTest, WindowOfAnInput) {
  struct Case {
    std::int64_t target, underPointer, handling;
    std::optional<std::uint32_t> window;
  } cases[] = {
      {7, 0, 7, 7u},
      {7, 8, 0, std::nullopt},
      {0, 0, 0, std::nullopt},
      {4294967296, 0, 0, std::nullopt},
      {4294967295, 4294967295, 0, 4294967295u},
      {0, 0, 9, 9u},
      {0, 5, 5, 5u},
      {-1, 0, 0, std::nullopt},
      {1, 1, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryInputIdentity::window(c.target, c.underPointer, c.handling), c.window)
        << c.target << " " << c.underPointer << " " << c.handling;
  }
}

TEST(HistoryInputIdentityTest, KeyInInterval) {
  struct Case {
    std::optional<double> key, previous;
    double current;
    bool typed;
  } cases[] = {
      {100.0, 99.5, 100.0, true},
      {99.5, 99.5, 100.0, false},
      {98.5, 98.0, 100.0, false},
      {99.0, 98.0, 100.0, true},  // exactly 1 s before the current read
      {100.1, 99.5, 100.0, false},
      {std::nullopt, 99.5, 100.0, false},
      {100.0, std::nullopt, 100.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryInputIdentity::keyInInterval(c.key, c.previous, c.current), c.typed);
  }
}

TEST(HistoryTransitionsTest, NamesEachChange) {
  HistoryTransitions transitions;
  struct Step {
    std::string process;
    std::uint32_t window;
    std::optional<std::string> kind;
  } steps[] = {
      {"4242/1/2", 1, "session-start"},  {"4242/1/2", 1, std::nullopt},
      {"4242/1/2", 2, "window-changed"}, {"4343/1/2", 2, "app-changed"},
      {"4343/1/3", 2, "app-changed"},    {"4343/1/3", 2, std::nullopt},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(transitions.observed(step.process, step.window), step.kind) << step.process;
  }
}

TEST(HistoryLossFlushTest, RequestTakeAndCancel) {
  HistoryLossFlush flush(10);
  EXPECT_EQ(flush.request(10.2), 11.0);
  EXPECT_EQ(flush.request(10.3), std::nullopt);  // already pending
  EXPECT_FALSE(flush.take(10.9, true));
  EXPECT_EQ(flush.pending(), 11.0);
  EXPECT_TRUE(flush.take(11.0, true));
  EXPECT_EQ(flush.lastPublished(), 11.0);
  EXPECT_FALSE(flush.take(11.5, true));  // nothing pending

  EXPECT_EQ(flush.request(13), 13.0);   // more than a second after: due at once
  EXPECT_FALSE(flush.take(13, false));  // not authorized: dropped
  EXPECT_EQ(flush.pending(), std::nullopt);
  EXPECT_EQ(flush.request(13.1), 13.1);

  flush.cancel();
  EXPECT_FALSE(flush.active());
  EXPECT_EQ(flush.pending(), std::nullopt);
  EXPECT_EQ(flush.request(20), std::nullopt);
  EXPECT_FALSE(flush.take(20, true));
}

// A loss flush as the coordinator keeps it: requested and taken under its lock on the uptime
// clock; each run answers what is still pending.
struct TimedFlush {
  explicit TimedFlush(double lastPublished) : flush(lastPublished) {}
  HistoryLossFlush flush;
  std::mutex lock;
  std::atomic<int> runs{0};
  std::atomic<int> published{0};

  std::optional<double> request() {
    std::lock_guard guard(lock);
    return flush.request(historyUptimeSeconds());
  }

  HistoryLossFlushTimer::Work work(bool authorized = true) {
    return [this, authorized]() -> std::optional<double> {
      std::lock_guard guard(lock);
      ++runs;
      if (flush.take(historyUptimeSeconds(), authorized)) ++published;
      return flush.pending();
    };
  }
};

class HistoryLossFlushTimerTest : public ::testing::Test {
 protected:
  // Lets every run that is due by now finish.
  void settle() {
    lane_.sync([] {});
    lane_.sync([] {});
  }

  platform::Queue lane_{"com.kiv.test.lossflush"};
  HistoryLossFlushTimer timer_{lane_};
};

TEST_F(HistoryLossFlushTimerTest, RunsWhenDueOnTheUptimeClock) {
  TimedFlush timed(historyUptimeSeconds());
  const std::optional<double> due = timed.request();
  ASSERT_TRUE(due);
  timer_.schedule(*due, timed.work());
  settle();
  EXPECT_EQ(timed.runs, 0);
  platform::sim::advanceClocks(1.0);
  EXPECT_TRUE(eventually([&] { return timed.published == 1; }));
  EXPECT_EQ(timed.runs, 1);
}

TEST_F(HistoryLossFlushTimerTest, ARunBeforeItsTimeIsScheduledAgain) {
  TimedFlush timed(historyUptimeSeconds());
  const std::optional<double> due = timed.request();
  ASSERT_TRUE(due);
  // Run half a second early, as a lane on another clock might: the run finds it not yet due,
  // and the republication must not be left pending with nobody to take it.
  timer_.schedule(*due - 0.5, timed.work());
  platform::sim::advanceClocks(0.6);
  EXPECT_TRUE(eventually([&] { return timed.runs == 1; }));
  settle();
  EXPECT_EQ(timed.published, 0);
  platform::sim::advanceClocks(0.5);
  EXPECT_TRUE(eventually([&] { return timed.published == 1; }));
  EXPECT_EQ(timed.runs, 2);
  EXPECT_TRUE(timed.request());  // the next drop is scheduled again
}

TEST_F(HistoryLossFlushTimerTest, CancelledOrReplacedRunsDoNothing) {
  TimedFlush first(0), second(0), third(0);
  ASSERT_TRUE(first.request() && second.request() && third.request());
  const double now = historyUptimeSeconds();
  timer_.schedule(now + 1, first.work());
  timer_.schedule(now + 1, second.work());  // replaces the first
  platform::sim::advanceClocks(1.5);
  EXPECT_TRUE(eventually([&] { return second.published == 1; }));
  settle();
  EXPECT_EQ(first.runs, 0);

  timer_.schedule(historyUptimeSeconds() + 1, third.work());
  timer_.cancel();
  platform::sim::advanceClocks(1.5);
  settle();
  EXPECT_EQ(third.runs, 0);
}

TEST_F(HistoryLossFlushTimerTest, AnUnauthorizedRunDropsTheRepublicationAndStops) {
  TimedFlush timed(historyUptimeSeconds());
  ASSERT_TRUE(timed.request());
  timer_.schedule(historyUptimeSeconds(), timed.work(false));
  EXPECT_TRUE(eventually([&] { return timed.runs == 1; }));
  platform::sim::advanceClocks(2);
  settle();
  EXPECT_EQ(timed.runs, 1);
  EXPECT_EQ(timed.published, 0);
}

TEST(HistoryGestureStateTest, PairsPressAndReleaseOfOneButton) {
  HistoryGestureState<std::string> gesture;
  EXPECT_TRUE(gesture.isEmpty());
  EXPECT_EQ(gesture.finish(0).has_value(), false);

  gesture.begin("press", 0);
  EXPECT_FALSE(gesture.isEmpty());
  EXPECT_FALSE(gesture.finish(1));  // another button: stays pending
  EXPECT_FALSE(gesture.isEmpty());
  gesture.drag(1);  // another button: not dragged
  auto finished = gesture.finish(0);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->origin, "press");
  EXPECT_FALSE(finished->dragged);
  EXPECT_TRUE(gesture.isEmpty());

  gesture.begin("first", 1);
  gesture.begin("second", 1);  // replaces
  gesture.drag(1);
  finished = gesture.finish(1);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->origin, "second");
  EXPECT_TRUE(finished->dragged);

  gesture.begin("press", 2);
  gesture.discard();
  EXPECT_TRUE(gesture.isEmpty());
  EXPECT_FALSE(gesture.finish(2));

  gesture.begin("later", 3);
  gesture.drag(3);
  gesture.begin("fresh", 3);  // a new press starts undragged
  finished = gesture.finish(3);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->dragged);
}

}  // namespace
}  // namespace drevon
