#include "drevon/input/human_control_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "drevon/input/foreground_restoration_authority.h"
#include "drevon/input/human_control_violation.h"

namespace drevon {
namespace {

using Kind = HumanControlViolation::Kind;

constexpr std::int32_t kTarget = 4242;
constexpr std::int32_t kVictim = 4343;
constexpr std::int32_t kOther = 4444;
constexpr std::uint64_t kStart = 1'000'000;
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint32_t kMouseMoved = 5;
constexpr std::uint32_t kLeftDown = 1;

const Point kHome{100, 100};
const Point kThere{300, 200};

HumanControlSample sample(Point cursor, std::uint64_t pointer, std::uint64_t input,
                          std::uint64_t at, std::int32_t foreground = kVictim) {
  return HumanControlSample{foreground, cursor, pointer, input, at};
}

const HumanControlSample kInitial = sample(kHome, 10, 20, kStart);

// A HID movement as the monitor reports it.
void move(HumanControlGuard& guard, Point point, std::uint64_t at, std::uint64_t counter,
          std::int64_t sourcePid = 0, std::int64_t sourceState = 1,
          std::uint32_t type = kMouseMoved) {
  guard.recordPointerMovement(type, point, sourcePid, sourceState, at, at + kMs, counter);
}

std::optional<Kind> verdict(const std::function<void()>& judge) {
  try {
    judge();
  } catch (const HumanControlViolation& violation) {
    return violation.kind;
  }
  return std::nullopt;
}

std::optional<Kind> judge(HumanControlGuard& guard, const HumanControlSample& s) {
  return verdict([&] { guard.accept(s); });
}

struct Case {
  std::string name;
  std::function<void(HumanControlGuard&)> evidence;
  HumanControlSample next;
  std::optional<Kind> expected;
};

TEST(HumanControlGuardTest, JudgesEachSampleAgainstTheLastAccepted) {
  const std::uint64_t t = kStart + 50 * kMs;
  const std::vector<Case> cases = {
      {"a cursor back at the last point needs no evidence",
       {},
       sample(kHome, 10, 20, t),
       std::nullopt},
      {"new pointer counts explain a move", {}, sample(kThere, 11, 21, t), std::nullopt},
      {"a move without counts or evidence",
       {},
       sample(kThere, 10, 20, t),
       Kind::unattributedPointerChange},
      {"a move with counts that went down",
       {},
       sample(kThere, 9, 20, t),
       Kind::unattributedPointerChange},
      {"a HID movement to exactly that point, counted",
       [&](HumanControlGuard& g) {
         // The counts moved in a sample that still showed the old cursor.
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, kThere, kStart + 20 * kMs, 11);
       },
       sample(kThere, 11, 21, t), std::nullopt},
      {"a HID movement whose count was not yet reached",
       [&](HumanControlGuard& g) { move(g, kThere, kStart + 20 * kMs, 10); },
       sample(kThere, 10, 20, t), Kind::unattributedPointerChange},
      {"a HID movement to another point",
       [&](HumanControlGuard& g) {
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, Point{300, 201}, kStart + 20 * kMs, 11);
       },
       sample(kThere, 11, 21, t), Kind::unattributedPointerChange},
      {"a HID movement after the sample",
       [&](HumanControlGuard& g) {
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, kThere, t + kMs, 11);
       },
       sample(kThere, 11, 21, t), Kind::unattributedPointerChange},
      {"a synthetic movement (another source pid)",
       [&](HumanControlGuard& g) {
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, kThere, kStart + 20 * kMs, 11, 555);
       },
       sample(kThere, 11, 21, t), Kind::unattributedPointerChange},
      {"a synthetic movement (another source state)",
       [&](HumanControlGuard& g) {
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, kThere, kStart + 20 * kMs, 11, 0, 0);
       },
       sample(kThere, 11, 21, t), Kind::unattributedPointerChange},
      {"a button event is no movement",
       [&](HumanControlGuard& g) {
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, kThere, kStart + 20 * kMs, 11, 0, 1, kLeftDown);
       },
       sample(kThere, 11, 21, t), Kind::unattributedPointerChange},
      {"a movement from before the guard began",
       [&](HumanControlGuard& g) {
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, kThere, kStart - kMs, 11);
       },
       sample(kThere, 11, 21, t), Kind::unattributedPointerChange},
      {"evidence given up",
       [&](HumanControlGuard& g) {
         g.accept(sample(kHome, 11, 21, kStart + 10 * kMs));
         move(g, kThere, kStart + 20 * kMs, 11);
         g.invalidatePointerEvidence();
       },
       sample(kThere, 11, 21, t), Kind::unattributedPointerChange},
      {"a foreground change with new input", {}, sample(kHome, 10, 21, t, kOther), std::nullopt},
      {"a foreground change without new input",
       {},
       sample(kHome, 10, 20, t, kOther),
       Kind::unattributedForegroundChange},
      {"the target in front", {}, sample(kHome, 11, 21, t, kTarget), Kind::targetForeground},
  };
  for (const Case& c : cases) {
    HumanControlGuard guard(kTarget, kInitial);
    if (c.evidence) c.evidence(guard);
    EXPECT_EQ(judge(guard, c.next), c.expected) << c.name;
  }
}

TEST(HumanControlGuardTest, AViolationLeavesTheLastSampleAsItWas) {
  HumanControlGuard guard(kTarget, kInitial);
  EXPECT_EQ(judge(guard, sample(kThere, 10, 20, kStart + kMs)), Kind::unattributedPointerChange);
  EXPECT_EQ(guard.lastSample(), kInitial);
  const HumanControlSample moved = sample(kThere, 12, 22, kStart + 2 * kMs);
  EXPECT_EQ(judge(guard, moved), std::nullopt);
  EXPECT_EQ(guard.lastSample(), moved);
}

TEST(HumanControlGuardTest, AMovementThatExplainsAnAcceptedCursorRetiresOlderOnes) {
  for (bool laterMovement : {false, true}) {
    HumanControlGuard guard(kTarget, kInitial);
    const Point aside{50, 60};
    guard.accept(sample(kHome, 11, 21, kStart + 5 * kMs));
    move(guard, aside, kStart + 10 * kMs, 11);
    if (laterMovement) {
      guard.accept(sample(kThere, 12, 22, kStart + 30 * kMs));
      move(guard, kThere, kStart + 20 * kMs, 12);  // the cursor already seen there
      // Back home with more counts, then to the first movement's point without them.
    }
    guard.accept(sample(kHome, 13, 23, kStart + 40 * kMs));
    EXPECT_EQ(judge(guard, sample(aside, 13, 23, kStart + 50 * kMs)),
              laterMovement ? std::optional(Kind::unattributedPointerChange) : std::nullopt)
        << laterMovement;
  }
}

TEST(HumanControlGuardTest, TheCountersResetGivesUpTheEvidence) {
  HumanControlGuard guard(kTarget, kInitial);
  // A reset: counts below the last sample's, the cursor unchanged.
  EXPECT_EQ(judge(guard, sample(kHome, 2, 3, kStart + kMs)), std::nullopt);
  guard.accept(sample(kHome, 3, 4, kStart + 2 * kMs));
  move(guard, kThere, kStart + 3 * kMs, 11);
  EXPECT_EQ(judge(guard, sample(kThere, 3, 4, kStart + 4 * kMs)), Kind::unattributedPointerChange);
}

TEST(HumanControlGuardTest, MovementsBelowTheStartCountOrAtTheTopSpoilTheEvidence) {
  HumanControlGuard guard(kTarget, kInitial);
  guard.accept(sample(kHome, 11, 21, kStart + kMs));
  move(guard, kThere, kStart + 2 * kMs, 11);
  move(guard, Point{1, 1}, kStart + 3 * kMs, 9);  // a counter below the start: a reset
  EXPECT_EQ(judge(guard, sample(kThere, 11, 21, kStart + 4 * kMs)),
            Kind::unattributedPointerChange);

  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  HumanControlGuard saturated(kTarget, sample(kHome, top, 20, kStart));
  move(saturated, kThere, kStart + 2 * kMs, top);
  EXPECT_EQ(judge(saturated, sample(kThere, top, 20, kStart + 4 * kMs)),
            Kind::unattributedPointerChange);
}

TEST(HumanControlGuardTest, The65thPendingMovementGivesUpAllEvidence) {
  for (std::size_t movements : {std::size_t{64}, std::size_t{65}}) {
    HumanControlGuard guard(kTarget, kInitial);
    guard.accept(sample(kHome, 11, 21, kStart + kMs));
    move(guard, kThere, kStart + 2 * kMs, 11);
    for (std::size_t i = 1; i < movements; ++i) {
      move(guard, Point{1, static_cast<double>(i)}, kStart + (2 + i) * kMs, 11);
    }
    EXPECT_EQ(judge(guard, sample(kThere, 11, 21, kStart + 100 * kMs)),
              movements == 65 ? std::optional(Kind::unattributedPointerChange) : std::nullopt)
        << movements;
  }
}

TEST(HumanControlGuardTest, The65thObservationRetiresTheMovementsUpToTheOldest) {
  for (std::size_t observations : {std::size_t{63}, std::size_t{64}}) {
    HumanControlGuard guard(kTarget, kInitial);
    // A pending movement at the initial sample's time, older than every later observation.
    guard.accept(sample(kHome, 11, 21, kStart));
    move(guard, kThere, kStart + 1, 11);
    std::uint64_t count = 11;
    for (std::size_t i = 1; i <= observations; ++i) {
      guard.accept(sample(Point{2, static_cast<double>(i)}, ++count, 30, kStart + i * kMs));
    }
    // Counts equal again, back to where the movement went.
    guard.accept(sample(kHome, count + 1, 30, kStart + 200 * kMs));
    const std::uint64_t last = count + 1;
    HumanControlSample there = sample(kThere, last, 30, kStart + 300 * kMs);
    // The movement's required count is 11: the later counts do not matter for the match.
    EXPECT_EQ(judge(guard, there),
              observations == 64 ? std::optional(Kind::unattributedPointerChange) : std::nullopt)
        << observations;
  }
}

TEST(HumanControlGuardTest, TheTargetInFrontIsTheVictimOnlyInsideTheAuthorisedWindow) {
  constexpr std::uint64_t kSecond = 1'000'000'000;
  const std::uint64_t created = kStart;
  ForegroundRestorationAuthority authority(1, kVictim, kTarget, 77, std::nullopt, created);
  ASSERT_TRUE(authority.arm(created + kMs));
  ASSERT_TRUE(authority.issueSeed(created + 2 * kMs));
  const std::uint64_t inside = created + kSecond;
  const std::uint64_t outside = created + 3 * kSecond;

  HumanControlGuard guard(kTarget, kInitial);
  EXPECT_EQ(
      verdict([&] { guard.acceptActivation(sample(kHome, 10, 20, inside, kTarget), authority); }),
      std::nullopt);
  EXPECT_EQ(guard.lastSample().foregroundPid, kVictim);
  EXPECT_EQ(
      verdict([&] { guard.acceptActivation(sample(kHome, 10, 20, outside, kTarget), authority); }),
      Kind::targetForeground);
  // Clean-up has a window of its own, opened by the clean-up.
  EXPECT_EQ(verdict([&] {
              guard.acceptForegroundCleanup(sample(kHome, 10, 20, outside, kTarget), authority);
            }),
            Kind::targetForeground);
  ASSERT_TRUE(authority.beginCleanup(outside));
  EXPECT_EQ(verdict([&] {
              guard.acceptForegroundCleanup(sample(kHome, 10, 20, outside + kMs, kTarget),
                                            authority);
            }),
            std::nullopt);

  // An authority of another target or victim changes nothing.
  ForegroundRestorationAuthority foreign(1, kOther, kTarget, 77, std::nullopt, created);
  ASSERT_TRUE(foreign.arm(created + kMs));
  ASSERT_TRUE(foreign.issueSeed(created + 2 * kMs));
  HumanControlGuard other(kTarget, kInitial);
  EXPECT_EQ(
      verdict([&] { other.acceptActivation(sample(kHome, 10, 20, inside, kTarget), foreign); }),
      Kind::targetForeground);
}

}  // namespace
}  // namespace drevon
