#include "drevon/input/pointer_movement_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "drevon/input/human_control_guard.h"
#include "drevon/input/human_control_violation.h"
#include "drevon/input/uptime_deadline.h"
#include "platform/clock.h"
#include "platform/sim/world/world.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;

constexpr std::uint64_t kSecond = 1'000'000'000;

std::uint64_t inTwoSeconds() { return uptimeDeadline(platform::uptimeNanoseconds(), 2 * kSecond); }

bool violates(HumanControlGuard& guard, const HumanControlSample& sample) {
  try {
    guard.accept(sample);
  } catch (const HumanControlViolation&) {
    return true;
  }
  return false;
}

TEST(PointerMovementMonitorTest, AHumanMoveIsEvidenceForTheCursorItLeftBehind) {
  World::shared().load(Json::object());
  const HumanControlSample initial = HumanControlSample::capture();
  auto guard = std::make_shared<HumanControlGuard>(4242, initial);
  std::shared_ptr<PointerMovementMonitor> monitor = PointerMovementMonitor::start(guard, [] {});
  ASSERT_TRUE(monitor->waitUntilReady(inTwoSeconds()));
  World::shared().execute({{"op", "human"}, {"type", "mouseMoved"}, {"x", 20}, {"y", 30}});
  // Counts that already moved in a sample that still showed the old cursor.
  HumanControlSample counted = initial;
  counted.pointerCount += 1;
  counted.inputCount += 1;
  counted.observedAtNs = platform::uptimeNanoseconds();
  guard->accept(counted);
  // The monitor's thread records the move; then the cursor change needs no new counts.
  HumanControlSample moved = counted;
  moved.cursor = Point{20, 30};
  for (int i = 0; i < 2000; ++i) {
    moved.observedAtNs = platform::uptimeNanoseconds();
    if (!violates(*guard, moved)) break;
    platform::sleepFor(0.001);
  }
  EXPECT_EQ(guard->lastSample().cursor, (Point{20, 30}));
  monitor->stop();
  EXPECT_FALSE(monitor->isHealthy());
}

TEST(PointerMovementMonitorTest, ADisabledTapFailsOnceAndStaysUnhealthy) {
  World::shared().load(Json::object());
  auto guard = std::make_shared<HumanControlGuard>(4242, HumanControlSample{4343, {1, 1}, 1, 1, 1});
  std::atomic<int> failures{0};
  std::shared_ptr<PointerMovementMonitor> monitor =
      PointerMovementMonitor::start(guard, [&] { ++failures; });
  ASSERT_TRUE(monitor->waitUntilReady(inTwoSeconds()));
  EXPECT_TRUE(monitor->isHealthy());
  World::shared().execute({{"op", "disableEventTaps"}, {"reason", "timeout"}});
  for (int i = 0; i < 2000 && failures == 0; ++i) platform::sleepFor(0.001);
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(monitor->isHealthy());
  monitor->stop();
  monitor->stop();  // the thread has ended: returns at once
  EXPECT_EQ(failures, 1);
}

TEST(PointerMovementMonitorTest, WithoutItsTapItIsNeverReady) {
  World::shared().load(Json{{"permissions", {{"inputMonitoring", "denied"}}}});
  auto guard = std::make_shared<HumanControlGuard>(4242, HumanControlSample{4343, {1, 1}, 1, 1, 1});
  std::shared_ptr<PointerMovementMonitor> monitor = PointerMovementMonitor::start(guard, [] {});
  EXPECT_FALSE(monitor->waitUntilReady(inTwoSeconds()));
  monitor->stop();
}

}  // namespace
}  // namespace drevon
