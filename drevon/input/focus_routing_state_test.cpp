#include "drevon/input/focus_routing_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

namespace drevon {
namespace {

using Effect = FocusRoutingState::Effect;
using Keyboard = FocusRoutingState::KeyboardDisposition;
using Cleanup = FocusRoutingState::CleanupDisposition;
using Mouse = FocusRoutingState::ActivationMouseDecision;
using Pid = std::optional<std::int32_t>;

constexpr std::int32_t kHelper = 700;
constexpr std::int32_t kTarget = 4242;
constexpr std::int32_t kVictim = 4343;
constexpr std::int32_t kOther = 4444;
// A 64-bit event pid whose low 32 bits are the target's: not the target.
constexpr std::int64_t kTargetPlus2To32 = kTarget + (std::int64_t{1} << 32);

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kSeededAt = 10 * kSecond;
constexpr std::uint64_t kSeedDeadline = kSeededAt + 2 * kSecond;
constexpr std::uint64_t kFresh = kSeedDeadline - 1;
constexpr std::nullopt_t absent = std::nullopt;

// The state a protection reaches through its own operations.
struct Given {
  bool present = false;    // the target's activation notice was seen
  bool seeded = false;     // the own seed was armed at kSeededAt
  bool cleanedUp = false;  // the seed was deactivated and its clean-up proved
};

FocusRoutingState routing(Given given) {
  FocusRoutingState state(kTarget, kVictim);
  if (given.seeded || given.cleanedUp) {
    EXPECT_TRUE(state.armOwnSeed(kVictim, kVictim, kSeededAt, false));
  }
  if (given.cleanedUp) {
    state.noteDeactivationIssued();
    EXPECT_TRUE(state.verifyOwnSeedCleanup(kOther, kOther, true));
  }
  if (given.present) {
    EXPECT_EQ(state.notification(0x4000, kVictim, kTarget), Effect::suppress);
  }
  return state;
}

TEST(FocusRoutingStateTest, ArmsTheOwnSeedOnlyWhileTheVictimHoldsForegroundAndFocus) {
  constexpr std::uint64_t kNow = kSeededAt + kSecond;
  struct Case {
    const char* row;
    Given given;
    Pid foreground;
    Pid focus;
    bool cancelled;
    bool armed;
  } cases[] = {
      {"victim in front with the focus", {}, kVictim, kVictim, false, true},
      {"after a notice was seen", {.present = true}, kVictim, kVictim, false, true},
      {"cancelled", {}, kVictim, kVictim, true, false},
      {"already armed", {.seeded = true}, kVictim, kVictim, false, false},
      {"focus on the target", {}, kVictim, kTarget, false, false},
      {"focus elsewhere", {}, kVictim, kOther, false, false},
      {"focus absent", {}, kVictim, absent, false, false},
      {"target in front", {}, kTarget, kVictim, false, false},
      {"another app in front", {}, kOther, kVictim, false, false},
      {"foreground absent", {}, absent, kVictim, false, false},
  };
  for (const auto& c : cases) {
    FocusRoutingState state = routing(c.given);
    const auto before = state.ownSeedDeadlineNs();
    EXPECT_EQ(state.armOwnSeed(c.foreground, c.focus, kNow, c.cancelled), c.armed) << c.row;
    EXPECT_EQ(state.ownSeedDeadlineNs(), c.armed ? kNow + 2 * kSecond : before) << c.row;
  }
}

TEST(FocusRoutingStateTest, OwnSeedArmsOncePerProtection) {
  FocusRoutingState state = routing({.present = true, .cleanedUp = true});

  state.retire();
  EXPECT_FALSE(state.present());
  EXPECT_TRUE(state.ownSeedIssued());
  EXPECT_TRUE(state.deactivationIssued());
  EXPECT_TRUE(state.ownSeedCleanupVerified());
  EXPECT_FALSE(state.armOwnSeed(kVictim, kVictim, kFresh, false));

  EXPECT_EQ(state.notification(0x4000, kVictim, kTarget), Effect::suppress);
  state.retireProtection();
  EXPECT_FALSE(state.present());
  EXPECT_FALSE(state.ownSeedIssued());
  EXPECT_FALSE(state.deactivationIssued());
  EXPECT_FALSE(state.ownSeedCleanupVerified());
  EXPECT_TRUE(state.armOwnSeed(kVictim, kVictim, kFresh, false));
  EXPECT_EQ(state.ownSeedDeadlineNs(), kFresh + 2 * kSecond);
}

TEST(FocusRoutingStateTest, SeedArmedAtTheEndOfTheClockStaysFreshUntilTheEnd) {
  constexpr std::uint64_t kLatest = std::numeric_limits<std::uint64_t>::max();
  FocusRoutingState state(kTarget, kVictim);
  ASSERT_TRUE(state.armOwnSeed(kVictim, kVictim, kLatest - kSecond, false));
  EXPECT_EQ(state.ownSeedDeadlineNs(), kLatest);
  EXPECT_TRUE(state.seedWaitEligible(kLatest - 1));
  EXPECT_FALSE(state.seedWaitEligible(kLatest));
}

TEST(FocusRoutingStateTest, SeedWaitIsEligibleUntilTheSeedDeadline) {
  struct Case {
    const char* row;
    bool seeded;
    std::uint64_t now;
    bool eligible;
  } cases[] = {
      {"never armed", false, kFresh, false},
      {"at arming", true, kSeededAt, true},
      {"1 ns before the deadline", true, kSeedDeadline - 1, true},
      {"at the deadline", true, kSeedDeadline, false},
      {"past the deadline", true, kSeedDeadline + kSecond, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing({.seeded = c.seeded}).seedWaitEligible(c.now), c.eligible) << c.row;
  }
}

TEST(FocusRoutingStateTest, PermitsTheActivationMouseWhileTheSeedIsFreshAndTheVictimInFront) {
  struct Case {
    const char* row;
    bool seeded;
    Pid foreground;
    Pid focus;
    std::uint64_t now;
    bool permits;
  } cases[] = {
      {"focus on the victim", true, kVictim, kVictim, kFresh, true},
      {"focus on the target", true, kVictim, kTarget, kFresh, true},
      {"seed deadline reached", true, kVictim, kVictim, kSeedDeadline, false},
      {"never armed", false, kVictim, kVictim, kFresh, false},
      {"target in front", true, kTarget, kTarget, kFresh, false},
      {"foreground absent", true, absent, kVictim, kFresh, false},
      {"focus elsewhere", true, kVictim, kOther, kFresh, false},
      {"focus absent", true, kVictim, absent, kFresh, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing({.seeded = c.seeded}).permitsActivationMouse(c.foreground, c.focus, c.now),
              c.permits)
        << c.row;
  }
}

TEST(FocusRoutingStateTest, ActivationMouseDecisionTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* row;
    bool seeded;
    Pid first;
    Pid second;
    Pid managedFirst;
    Pid managedSecond;
    Pid focus;
    std::uint64_t now;
    Mouse decision;
  } cases[] = {
      {"1: first absent", true, absent, kVictim, kVictim, kVictim, kVictim, kFresh, Mouse::reject},
      {"1: second absent", true, kVictim, absent, kVictim, kVictim, kVictim, kFresh, Mouse::reject},
      {"2: first elsewhere", true, kOther, kVictim, kVictim, kVictim, kVictim, kFresh,
       Mouse::reject},
      {"3: second elsewhere", true, kVictim, kOther, kVictim, kVictim, kVictim, kFresh,
       Mouse::reject},
      {"4: never armed", false, kVictim, kVictim, kVictim, kVictim, kVictim, kFresh, Mouse::reject},
      {"4: seed deadline reached", true, kVictim, kVictim, kVictim, kVictim, kVictim, kSeedDeadline,
       Mouse::reject},
      {"4 before 8: a pair to resample past the deadline", true, kVictim, kTarget, kVictim, kVictim,
       kVictim, kSeedDeadline, Mouse::reject},
      {"5: managed first absent", true, kVictim, kVictim, absent, kVictim, kVictim, kFresh,
       Mouse::reject},
      {"5: managed first the target", true, kVictim, kVictim, kTarget, kVictim, kVictim, kFresh,
       Mouse::reject},
      {"6: focus absent", true, kVictim, kVictim, kVictim, kVictim, absent, kFresh, Mouse::reject},
      {"6: focus elsewhere", true, kVictim, kVictim, kVictim, kVictim, kOther, kFresh,
       Mouse::reject},
      {"7: managed second absent", true, kVictim, kVictim, kVictim, absent, kVictim, kFresh,
       Mouse::reject},
      {"7: managed second the target", true, kVictim, kVictim, kVictim, kTarget, kVictim, kFresh,
       Mouse::reject},
      {"8: victim then target", true, kVictim, kTarget, kVictim, kVictim, kVictim, kFresh,
       Mouse::resample},
      {"8: target then victim", true, kTarget, kVictim, kVictim, kVictim, kTarget, kFresh,
       Mouse::resample},
      {"9: the victim twice", true, kVictim, kVictim, kVictim, kVictim, kVictim, kFresh,
       Mouse::dispatch},
      {"9: the target twice, focus on it", true, kTarget, kTarget, kVictim, kVictim, kTarget,
       kFresh, Mouse::dispatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing({.seeded = c.seeded})
                  .activationMouseDecision(c.first, c.second, c.managedFirst, c.managedSecond,
                                           c.focus, c.now),
              c.decision)
        << c.row;
  }
}

TEST(FocusRoutingStateTest, HumanStopControlWaitNeedsEveryFactAtOnce) {
  struct Case {
    const char* row;
    bool seeded;
    std::int32_t helper;
    Pid first;
    Pid second;
    Pid focus;
    bool observed;
    bool healthy;
    bool verified;
    bool permits;
  } cases[] = {
      {"all hold", true, kHelper, kVictim, kVictim, kHelper, true, true, true, true},
      {"no human stop seen", true, kHelper, kVictim, kVictim, kHelper, false, true, true, false},
      {"unhealthy", true, kHelper, kVictim, kVictim, kHelper, true, false, true, false},
      {"identities unproved", true, kHelper, kVictim, kVictim, kHelper, true, true, false, false},
      {"never armed", false, kHelper, kVictim, kVictim, kHelper, true, true, true, false},
      {"helper is the target", true, kTarget, kVictim, kVictim, kTarget, true, true, true, false},
      {"helper is the victim", true, kVictim, kVictim, kVictim, kVictim, true, true, true, false},
      {"first reading absent", true, kHelper, absent, kVictim, kHelper, true, true, true, false},
      {"first reading the target", true, kHelper, kTarget, kVictim, kHelper, true, true, true,
       false},
      {"second reading absent", true, kHelper, kVictim, absent, kHelper, true, true, true, false},
      {"second reading elsewhere", true, kHelper, kVictim, kOther, kHelper, true, true, true,
       false},
      {"focus on the victim", true, kHelper, kVictim, kVictim, kVictim, true, true, true, false},
      {"focus absent", true, kHelper, kVictim, kVictim, absent, true, true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing({.seeded = c.seeded})
                  .permitsHumanStopControlWait(c.helper, c.first, c.second, c.focus, c.observed,
                                               c.healthy, c.verified),
              c.permits)
        << c.row;
  }
}

TEST(FocusRoutingStateTest, RetirementTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* row;
    Given given;
    Pid foreground;
    Pid focus;
    bool processGone;
    bool permits;
  } cases[] = {
      {"1: process gone, nothing known", {.seeded = true}, absent, absent, true, true},
      {"2: foreground absent", {}, absent, kOther, false, false},
      {"2: foreground 0", {}, 0, 0, false, false},
      {"2: foreground negative", {}, -1, -1, false, false},
      {"3: target in front, seed not cleaned up", {.seeded = true}, kTarget, absent, false, true},
      {"4: seed not cleaned up", {.seeded = true}, kOther, kOther, false, false},
      {"5: seed cleaned up", {.cleanedUp = true}, kOther, kOther, false, true},
      {"5: never armed", {}, kVictim, kVictim, false, true},
      {"6: focus elsewhere", {}, kOther, kVictim, false, false},
      {"6: focus absent", {.cleanedUp = true}, kOther, absent, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing(c.given).permitsRetirement(c.foreground, c.focus, c.processGone), c.permits)
        << c.row;
  }
}

TEST(FocusRoutingStateTest, CleanupDispositionTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* row;
    Pid foreground;
    std::optional<Cleanup> veto;
    Cleanup disposition;
  } cases[] = {
      {"1: human takeover veto", kVictim, Cleanup::humanTakeover, Cleanup::humanTakeover},
      {"1: human takeover veto, no foreground", absent, Cleanup::humanTakeover,
       Cleanup::humanTakeover},
      {"1: retain veto over the target in front", kTarget, Cleanup::retain, Cleanup::retain},
      {"1: retain veto", kVictim, Cleanup::retain, Cleanup::retain},
      {"2: foreground absent", absent, absent, Cleanup::retain},
      {"2: foreground 0", 0, absent, Cleanup::retain},
      {"2: foreground negative", -1, absent, Cleanup::retain},
      {"2: deactivate veto, foreground 0", 0, Cleanup::deactivate, Cleanup::retain},
      {"3: target in front", kTarget, absent, Cleanup::humanTakeover},
      {"3: deactivate veto, target in front", kTarget, Cleanup::deactivate, Cleanup::humanTakeover},
      {"4: victim in front", kVictim, absent, Cleanup::deactivate},
      {"4: another app in front", kOther, Cleanup::deactivate, Cleanup::deactivate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing({.seeded = true}).cleanupDisposition(c.foreground, c.veto), c.disposition)
        << c.row;
  }
}

TEST(FocusRoutingStateTest, NotificationsMoveTheThreeFlagsTogether) {
  struct Flags {
    bool present = false;
    bool released = false;
    bool returned = false;
  };
  constexpr Flags kNone{};
  constexpr Flags kPresent{.present = true};
  constexpr Flags kAll{.present = true, .released = true, .returned = true};
  struct Case {
    const char* row;
    Flags before;
    std::uint16_t code;
    std::int64_t targetPid;
    std::int64_t affectedPid;
    Effect effect;
    Flags after;
  } cases[] = {
      {"0x4000 victim/target", kNone, 0x4000, kVictim, kTarget, Effect::suppress, kPresent},
      {"0x4000 victim/target clears first", kAll, 0x4000, kVictim, kTarget, Effect::suppress,
       kPresent},
      {"0x4000 for another target pid", kAll, 0x4000, kOther, kTarget, Effect::pass, kNone},
      {"0x4000 affecting another app", kAll, 0x4000, kVictim, kOther, Effect::pass, kNone},
      {"0x4000 with the pids swapped", kPresent, 0x4000, kTarget, kVictim, Effect::pass, kNone},
      {"0x4000 affecting a 64-bit pid", kPresent, 0x4000, kVictim, kTargetPlus2To32, Effect::pass,
       kNone},
      {"0x8000 victim, present",
       kPresent,
       0x8000,
       kVictim,
       kOther,
       Effect::suppress,
       {.present = true, .returned = true}},
      {"0x8000 victim, present and released",
       {.present = true, .released = true},
       0x8000,
       kVictim,
       kTarget,
       Effect::suppress,
       kAll},
      {"0x8000 victim, already returned",
       {.present = true, .returned = true},
       0x8000,
       kVictim,
       kTarget,
       Effect::pass,
       {.present = true, .returned = true}},
      {"0x8000 victim, not present", kNone, 0x8000, kVictim, kTarget, Effect::pass, kNone},
      {"0x8000 another target pid", kPresent, 0x8000, kTarget, kTarget, Effect::pass, kPresent},
      {"0xF102 target, present",
       kPresent,
       0xF102,
       kOther,
       kTarget,
       Effect::release,
       {.present = true, .released = true}},
      {"0xF102 target, already released",
       {.present = true, .released = true},
       0xF102,
       kOther,
       kTarget,
       Effect::pass,
       {.present = true, .released = true}},
      {"0xF102 target, not present", kNone, 0xF102, kVictim, kTarget, Effect::pass, kNone},
      {"0xF102 victim", kAll, 0xF102, kOther, kVictim, Effect::pass, kAll},
      {"0xF102 a third process", kAll, 0xF102, kVictim, kOther, Effect::pass, kNone},
      {"0xF102 a 64-bit pid", kPresent, 0xF102, kVictim, kTargetPlus2To32, Effect::pass, kNone},
      {"2 target", kAll, 2, kOther, kTarget, Effect::pass, kNone},
      {"2 victim", kAll, 2, kOther, kVictim, Effect::pass, kAll},
      {"another code", kAll, 0x4001, kVictim, kTarget, Effect::pass, kAll},
      {"code 0", kAll, 0, kVictim, kTarget, Effect::pass, kAll},
  };
  for (const auto& c : cases) {
    FocusRoutingState state(kTarget, kVictim);
    if (c.before.present) {
      ASSERT_EQ(state.notification(0x4000, kVictim, kTarget), Effect::suppress);
    }
    if (c.before.released) {
      ASSERT_EQ(state.notification(0xF102, kOther, kTarget), Effect::release);
    }
    if (c.before.returned) {
      ASSERT_EQ(state.notification(0x8000, kVictim, kOther), Effect::suppress);
    }

    EXPECT_EQ(state.notification(c.code, c.targetPid, c.affectedPid), c.effect) << c.row;
    EXPECT_EQ(state.present(), c.after.present) << c.row;
    EXPECT_EQ(state.released(), c.after.released) << c.row;
    EXPECT_EQ(state.returned(), c.after.returned) << c.row;
  }
}

TEST(FocusRoutingStateTest, OwnSeedCleanupIsProvedOnlyAfterItsDeactivation) {
  struct Case {
    const char* row;
    bool seeded;
    bool notedBeforeArming;
    bool noted;
    bool targetInactive;
    Pid foreground;
    Pid focus;
    bool verified;
  } cases[] = {
      {"another app in front with the focus", true, false, true, true, kOther, kOther, true},
      {"victim back in front", true, false, true, true, kVictim, kVictim, true},
      {"never armed", false, false, true, true, kOther, kOther, false},
      {"deactivation not noted", true, false, false, true, kOther, kOther, false},
      {"deactivation noted before arming", true, true, false, true, kOther, kOther, false},
      {"target still active", true, false, true, false, kOther, kOther, false},
      {"foreground absent", true, false, true, true, absent, absent, false},
      {"foreground 0", true, false, true, true, 0, 0, false},
      {"foreground negative", true, false, true, true, -1, -1, false},
      {"target in front", true, false, true, true, kTarget, kTarget, false},
      {"focus absent", true, false, true, true, kOther, absent, false},
      {"focus elsewhere", true, false, true, true, kOther, kVictim, false},
  };
  for (const auto& c : cases) {
    FocusRoutingState state(kTarget, kVictim);
    if (c.notedBeforeArming) state.noteDeactivationIssued();
    if (c.seeded) {
      ASSERT_TRUE(state.armOwnSeed(kVictim, kVictim, kSeededAt, false));
    }
    if (c.noted) state.noteDeactivationIssued();
    EXPECT_EQ(state.deactivationIssued(), c.seeded && c.noted) << c.row;

    EXPECT_EQ(state.verifyOwnSeedCleanup(c.foreground, c.focus, c.targetInactive), c.verified)
        << c.row;
    EXPECT_EQ(state.ownSeedCleanupVerified(), c.verified) << c.row;
  }
}

TEST(FocusRoutingStateTest, OwnershipNeedsTheVictimInFront) {
  struct Case {
    const char* row;
    Given given;
    Pid focus;
    Pid foreground;
    bool allowSeedTransition;
    bool permits;
  } cases[] = {
      {"victim holds the focus", {}, kVictim, kVictim, false, true},
      {"target focused after a seed", {.seeded = true}, kTarget, kVictim, true, true},
      {"target focused after a notice", {.present = true}, kTarget, kVictim, true, true},
      {"target focused, transition not allowed",
       {.present = true, .seeded = true},
       kTarget,
       kVictim,
       false,
       false},
      {"target focused without seed or notice", {}, kTarget, kVictim, true, false},
      {"focus elsewhere", {.seeded = true}, kOther, kVictim, true, false},
      {"focus absent", {.seeded = true}, absent, kVictim, true, false},
      {"target in front", {.seeded = true}, kVictim, kTarget, true, false},
      {"foreground absent", {.seeded = true}, kVictim, absent, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing(c.given).permitsOwnership(c.focus, c.foreground, c.allowSeedTransition),
              c.permits)
        << c.row;
  }
}

// A predicate over one foreground and one focus reading.
struct ReadingRow {
  const char* row;
  Given given;
  Pid foreground;
  Pid focus;
  bool holds;
};

TEST(FocusRoutingStateTest, CleanupOwnershipAcceptsTheTargetOnlyAfterASeed) {
  const ReadingRow cases[] = {
      {"victim holds the focus", {}, kVictim, kVictim, true},
      {"target focused after a seed", {.seeded = true}, kVictim, kTarget, true},
      {"target focused after a notice only", {.present = true}, kVictim, kTarget, false},
      {"focus elsewhere", {.seeded = true}, kVictim, kOther, false},
      {"target in front", {.seeded = true}, kTarget, kVictim, false},
      {"foreground absent", {.seeded = true}, absent, kVictim, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing(c.given).permitsCleanupOwnership(c.focus, c.foreground), c.holds) << c.row;
  }
}

TEST(FocusRoutingStateTest, ForwardsOnlyWhileRoutingBehindTheVictim) {
  const ReadingRow cases[] = {
      {"victim focused after a notice", {.present = true}, kVictim, kVictim, true},
      {"target focused after a seed", {.seeded = true}, kVictim, kTarget, true},
      {"neither notice nor seed", {}, kVictim, kVictim, false},
      {"target in front", {.present = true}, kTarget, kTarget, false},
      {"foreground absent", {.present = true}, absent, kVictim, false},
      {"focus elsewhere", {.seeded = true}, kVictim, kOther, false},
      {"focus absent", {.seeded = true}, kVictim, absent, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing(c.given).canForward(c.foreground, c.focus), c.holds) << c.row;
  }
}

TEST(FocusRoutingStateTest, RoutesEventsForTheTargetNotFromTheHelper) {
  struct Case {
    const char* row;
    Given given;
    std::int64_t source;
    std::int64_t target;
    bool routes;
  } cases[] = {
      {"after a notice", {.present = true}, kOther, kTarget, true},
      {"after a seed", {.seeded = true}, kOther, kTarget, true},
      {"from a 64-bit pid next to the helper's",
       {.seeded = true},
       kHelper + (std::int64_t{1} << 32),
       kTarget,
       true},
      {"neither notice nor seed", {}, kOther, kTarget, false},
      {"from the helper", {.seeded = true}, kHelper, kTarget, false},
      {"for another app", {.seeded = true}, kOther, kVictim, false},
      {"for a 64-bit pid", {.seeded = true}, kOther, kTargetPlus2To32, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing(c.given).routes(c.source, c.target, kHelper), c.routes) << c.row;
  }
}

TEST(FocusRoutingStateTest, KeyboardDispositionTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* row;
    Given given;
    std::int64_t source;
    Pid foreground;
    Pid focus;
    bool healthy;
    bool verified;
    Keyboard disposition;
  } cases[] = {
      {"1: not routing", {}, kOther, kVictim, kVictim, true, true, Keyboard::pass},
      {"1: from the helper",
       {.seeded = true},
       kHelper,
       kVictim,
       kVictim,
       true,
       true,
       Keyboard::pass},
      {"1 before 2: not routing, unproved",
       {},
       kOther,
       kTarget,
       kTarget,
       false,
       false,
       Keyboard::pass},
      {"2: identities unproved",
       {.seeded = true},
       kOther,
       kVictim,
       kVictim,
       true,
       false,
       Keyboard::consume},
      {"2 before 3: unproved, target in front",
       {.seeded = true},
       kOther,
       kTarget,
       kTarget,
       true,
       false,
       Keyboard::consume},
      {"3: target in front",
       {.present = true},
       kOther,
       kTarget,
       kTarget,
       true,
       true,
       Keyboard::humanTakeover},
      {"3 before 4: target in front, unhealthy",
       {.seeded = true},
       kOther,
       kTarget,
       kVictim,
       false,
       true,
       Keyboard::humanTakeover},
      {"4: unhealthy", {.seeded = true}, kOther, kVictim, kVictim, false, true, Keyboard::consume},
      {"5: victim focused",
       {.seeded = true},
       kOther,
       kVictim,
       kVictim,
       true,
       true,
       Keyboard::forward},
      {"5: target focused",
       {.present = true},
       kOther,
       kVictim,
       kTarget,
       true,
       true,
       Keyboard::forward},
      {"6: focus elsewhere",
       {.seeded = true},
       kOther,
       kVictim,
       kOther,
       true,
       true,
       Keyboard::consume},
      {"6: focus absent", {.seeded = true}, kOther, kVictim, absent, true, true, Keyboard::consume},
      {"6: another app in front",
       {.seeded = true},
       kOther,
       kOther,
       kOther,
       true,
       true,
       Keyboard::consume},
      {"6: foreground absent",
       {.seeded = true},
       kOther,
       absent,
       kVictim,
       true,
       true,
       Keyboard::consume},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routing(c.given).keyboardDisposition(c.source, kTarget, kHelper, c.foreground,
                                                   c.focus, c.healthy, c.verified),
              c.disposition)
        << c.row;
  }
}

// A lock that knows whether it is held.
struct WatchedLock {
  bool held = false;
  int acquisitions = 0;
  void lock() {
    EXPECT_FALSE(held);
    held = true;
    ++acquisitions;
  }
  void unlock() { held = false; }
};

TEST(FocusRoutingStateTest, WithLockedOwnershipSamplesAndDecidesUnderOneHoldOfTheLock) {
  const FocusRoutingState state = routing({.seeded = true});
  WatchedLock lock;

  const Keyboard disposition = FocusRoutingState::withLockedOwnership(
      lock,
      [&] {
        EXPECT_TRUE(lock.held);
        return FocusRoutingState::OwnershipSample{kVictim, kTarget};
      },
      [&](const FocusRoutingState::OwnershipSample& sample) {
        EXPECT_TRUE(lock.held);
        return state.keyboardDisposition(kOther, kTarget, kHelper, sample.foregroundPid,
                                         sample.focusPid, true, true);
      });
  EXPECT_EQ(disposition, Keyboard::forward);
  EXPECT_FALSE(lock.held);
  EXPECT_EQ(lock.acquisitions, 1);

  EXPECT_THROW(FocusRoutingState::withLockedOwnership(
                   lock, [] { return FocusRoutingState::OwnershipSample{}; },
                   [](const FocusRoutingState::OwnershipSample&) -> bool {
                     throw std::runtime_error("decision failed");
                   }),
               std::runtime_error);
  EXPECT_FALSE(lock.held);
}

}  // namespace
}  // namespace drevon
