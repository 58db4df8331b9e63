#include "drevon/input/foreground_restoration_authority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <thread>

namespace drevon {
namespace {

using Authority = ForegroundRestorationAuthority;
using Pid = std::optional<std::int32_t>;

constexpr std::int32_t kHelper = 700;
constexpr std::int32_t kTarget = 4242;
constexpr std::int32_t kVictim = 4343;
constexpr std::int32_t kOther = 4444;
constexpr std::uint32_t kTargetWindow = 77;
constexpr std::uint32_t kPriorWindow = 88;
constexpr std::uint32_t kOtherWindow = 99;
constexpr std::nullopt_t absent = std::nullopt;

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kLatest = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kLatestArm = kLatest - 3 * kSecond;
constexpr std::uint64_t kCreated = 5 * kSecond;
constexpr std::uint64_t kArmedAt = 6 * kSecond;
constexpr std::uint64_t kDeadline = kArmedAt + 2 * kSecond;
constexpr std::uint64_t kSeededAt = kArmedAt + kSecond / 2;
// Unless a case says otherwise the clean-up opens half a second past the deadline.
constexpr std::uint64_t kCleanupAt = kDeadline + kSecond / 2;
constexpr std::uint64_t kCleanupDeadline = kCleanupAt + kSecond;

enum class Fate { live, revoked, ended };

// How far an activation got before the operation under test.
struct Given {
  bool armed = true;
  bool seeded = true;
  std::optional<std::uint64_t> cleanupAt;
  Fate fate = Fate::live;
  std::optional<std::uint32_t> priorWindow = kPriorWindow;
};

std::unique_ptr<Authority> authority(const Given& given) {
  auto made = std::make_unique<Authority>(kHelper, kVictim, kTarget, kTargetWindow,
                                          given.priorWindow, kCreated);
  if (given.armed) {
    EXPECT_TRUE(made->arm(kArmedAt));
  }
  if (given.seeded) {
    EXPECT_TRUE(made->issueSeed(kSeededAt));
  }
  if (given.cleanupAt) {
    EXPECT_TRUE(made->beginCleanup(*given.cleanupAt));
  }
  if (given.fate == Fate::revoked) {
    EXPECT_TRUE(made->outsideClick(kOther, kOther, 1, kCreated));
  }
  if (given.fate == Fate::ended) made->end();
  return made;
}

constexpr Given kCreatedOnly{.armed = false, .seeded = false};
constexpr Given kArmedOnly{.seeded = false};
constexpr Given kSeeded{};
constexpr Given kCleaningUp{.cleanupAt = kCleanupAt};

// A change that answers whether it took place at `t`.
struct StepRow {
  const char* row;
  Given given;
  std::uint64_t t;
  bool answer;
};

void expectSteps(bool (Authority::*step)(std::uint64_t), std::span<const StepRow> rows) {
  for (const auto& c : rows) {
    EXPECT_EQ((*authority(c.given).*step)(c.t), c.answer) << c.row;
  }
}

// A permission for a foreground pid at `t`.
struct PermissionRow {
  const char* row;
  Given given;
  Pid pid;
  std::uint64_t t;
  bool permits;
};

void expectPermissions(bool (Authority::*permission)(std::optional<std::int32_t>, std::uint64_t)
                           const,
                       std::span<const PermissionRow> rows) {
  for (const auto& c : rows) {
    EXPECT_EQ((*authority(c.given).*permission)(c.pid, c.t), c.permits) << c.row;
  }
}

TEST(ForegroundRestorationAuthorityTest, ArmsOnceFromItsCreationWhileTheClockHasRoom) {
  const StepRow cases[] = {
      {"at creation", kCreatedOnly, kCreated, true},
      {"after creation", kCreatedOnly, kArmedAt, true},
      {"at the latest arming time", kCreatedOnly, kLatestArm, true},
      {"1 ns past the latest arming time", kCreatedOnly, kLatestArm + 1, false},
      {"1 ns before creation", kCreatedOnly, kCreated - 1, false},
      {"already armed", kArmedOnly, kArmedAt + 1, false},
      {"revoked", {.armed = false, .seeded = false, .fate = Fate::revoked}, kArmedAt, false},
      {"ended", {.armed = false, .seeded = false, .fate = Fate::ended}, kArmedAt, false},
  };
  expectSteps(&Authority::arm, cases);
}

TEST(ForegroundRestorationAuthorityTest, ArmingAgainKeepsTheFirstDeadline) {
  auto made = authority(kArmedOnly);
  EXPECT_FALSE(made->arm(kArmedAt + kSecond));
  EXPECT_TRUE(made->issueSeed(kDeadline - 1));
  EXPECT_FALSE(made->permitsTargetForeground(kTarget, kDeadline));
}

TEST(ForegroundRestorationAuthorityTest, IssuesOneSeedBeforeTheDeadline) {
  const StepRow cases[] = {
      {"at arming", kArmedOnly, kArmedAt, true},
      {"between creation and arming", kArmedOnly, kCreated, true},
      {"1 ns before the deadline", kArmedOnly, kDeadline - 1, true},
      {"at the deadline", kArmedOnly, kDeadline, false},
      {"1 ns before creation", kArmedOnly, kCreated - 1, false},
      {"never armed", kCreatedOnly, kArmedAt, false},
      {"already seeded", kSeeded, kSeededAt + 1, false},
      {"revoked", {.seeded = false, .fate = Fate::revoked}, kSeededAt, false},
      {"ended", {.seeded = false, .fate = Fate::ended}, kSeededAt, false},
  };
  expectSteps(&Authority::issueSeed, cases);
}

TEST(ForegroundRestorationAuthorityTest, TargetForegroundFromTheSeedToTheDeadline) {
  const PermissionRow cases[] = {
      {"at the seed", kSeeded, kTarget, kSeededAt, true},
      {"1 ns before the deadline", kSeeded, kTarget, kDeadline - 1, true},
      {"at the deadline", kSeeded, kTarget, kDeadline, false},
      {"1 ns before the seed", kSeeded, kTarget, kSeededAt - 1, false},
      {"pid absent", kSeeded, absent, kSeededAt, false},
      {"the victim", kSeeded, kVictim, kSeededAt, false},
      {"armed, never seeded", kArmedOnly, kTarget, kSeededAt, false},
      {"clean-up begun", {.cleanupAt = kSeededAt}, kTarget, kSeededAt, false},
      {"revoked", {.fate = Fate::revoked}, kTarget, kSeededAt, false},
      {"ended", {.fate = Fate::ended}, kTarget, kSeededAt, false},
  };
  expectPermissions(&Authority::permitsTargetForeground, cases);
}

TEST(ForegroundRestorationAuthorityTest, CleanupBeginsWithinASecondPastTheDeadline) {
  const StepRow cases[] = {
      {"at the seed", kSeeded, kSeededAt, true},
      {"1 ns before a second past the deadline", kSeeded, kDeadline + kSecond - 1, true},
      {"a second past the deadline", kSeeded, kDeadline + kSecond, false},
      {"1 ns before the seed", kSeeded, kSeededAt - 1, false},
      {"armed, never seeded", kArmedOnly, kArmedAt, false},
      {"open, 1 ns before its deadline", kCleaningUp, kCleanupDeadline - 1, true},
      {"open, at its deadline", kCleaningUp, kCleanupDeadline, false},
      {"open, 1 ns before the seed", kCleaningUp, kSeededAt - 1, false},
      {"revoked", {.fate = Fate::revoked}, kSeededAt, false},
      {"ended", {.cleanupAt = kCleanupAt, .fate = Fate::ended}, kCleanupAt, false},
  };
  expectSteps(&Authority::beginCleanup, cases);
}

TEST(ForegroundRestorationAuthorityTest, CleanupWindowCountsFromTheFirstCallAndNeverMoves) {
  constexpr std::uint64_t kLast = kDeadline + kSecond - 1;
  auto made = authority(kSeeded);
  ASSERT_TRUE(made->beginCleanup(kLast));
  EXPECT_TRUE(made->beginCleanup(kLast + kSecond / 2));
  EXPECT_TRUE(made->permitsCleanupTargetForeground(kTarget, kLast + kSecond - 1));
  EXPECT_FALSE(made->permitsCleanupTargetForeground(kTarget, kLast + kSecond));
  EXPECT_FALSE(made->beginCleanup(kLast + kSecond));
}

TEST(ForegroundRestorationAuthorityTest, CleanupOpenedInTheClocksLastSecondEndsAtTheClocksEnd) {
  Authority made(kHelper, kVictim, kTarget, kTargetWindow, kPriorWindow, 0);
  ASSERT_TRUE(made.arm(kLatestArm));
  ASSERT_TRUE(made.issueSeed(kLatestArm));
  // The deadline is a second before the end; the clean-up may open until the end.
  ASSERT_TRUE(made.beginCleanup(kLatest - 1));
  EXPECT_TRUE(made.permitsCleanupTargetForeground(kTarget, kLatest - 1));
  EXPECT_TRUE(made.permitsManagedTargetForeground(kTarget, kLatest - 1));
  EXPECT_TRUE(made.beginCleanup(kLatest - 1));
}

TEST(ForegroundRestorationAuthorityTest, CleanupTargetForegroundFromTheSeedToTheCleanupDeadline) {
  const PermissionRow cases[] = {
      {"at the seed", kCleaningUp, kTarget, kSeededAt, true},
      {"1 ns before the clean-up deadline", kCleaningUp, kTarget, kCleanupDeadline - 1, true},
      {"at the clean-up deadline", kCleaningUp, kTarget, kCleanupDeadline, false},
      {"1 ns before the seed", kCleaningUp, kTarget, kSeededAt - 1, false},
      {"pid absent", kCleaningUp, absent, kCleanupAt, false},
      {"the victim", kCleaningUp, kVictim, kCleanupAt, false},
      {"clean-up not begun", kSeeded, kTarget, kSeededAt, false},
      {"revoked", {.cleanupAt = kCleanupAt, .fate = Fate::revoked}, kTarget, kCleanupAt, false},
      {"ended", {.cleanupAt = kCleanupAt, .fate = Fate::ended}, kTarget, kCleanupAt, false},
  };
  expectPermissions(&Authority::permitsCleanupTargetForeground, cases);
}

TEST(ForegroundRestorationAuthorityTest, ManagedTargetForegroundEndsWithTheCleanupOrASecondPast) {
  constexpr std::uint64_t kEarlyCleanupAt = kSeededAt + kSecond / 5;
  const PermissionRow cases[] = {
      {"at the seed", kSeeded, kTarget, kSeededAt, true},
      {"no clean-up, 1 ns before a second past the deadline", kSeeded, kTarget,
       kDeadline + kSecond - 1, true},
      {"no clean-up, a second past the deadline", kSeeded, kTarget, kDeadline + kSecond, false},
      {"late clean-up, 1 ns before its deadline", kCleaningUp, kTarget, kCleanupDeadline - 1, true},
      {"late clean-up, at its deadline", kCleaningUp, kTarget, kCleanupDeadline, false},
      {"early clean-up, at its deadline before the seed deadline",
       {.cleanupAt = kEarlyCleanupAt},
       kTarget,
       kEarlyCleanupAt + kSecond,
       false},
      {"1 ns before the seed", kSeeded, kTarget, kSeededAt - 1, false},
      {"pid absent", kSeeded, absent, kSeededAt, false},
      {"the victim", kSeeded, kVictim, kSeededAt, false},
      {"armed, never seeded", kArmedOnly, kTarget, kSeededAt, false},
      {"revoked", {.fate = Fate::revoked}, kTarget, kSeededAt, false},
      {"ended", {.fate = Fate::ended}, kTarget, kSeededAt, false},
  };
  expectPermissions(&Authority::permitsManagedTargetForeground, cases);
}

TEST(ForegroundRestorationAuthorityTest, OutsideClickRevokesUnlessItIsOursOrOnThePriorWindow) {
  struct Case {
    const char* row;
    Given given;
    std::int64_t source;
    std::int64_t receiver;
    std::int64_t window;
    std::uint64_t t;
    bool revokes;
    bool handoff;
  } cases[] = {
      {"the helper's own click", kSeeded, kHelper, kVictim, kOtherWindow, kSeededAt, false, false},
      {"the helper's own click on the target window", kSeeded, kHelper, kHelper, kTargetWindow,
       kSeededAt, false, false},
      {"the helper receives it on another window", kSeeded, kOther, kHelper, kOtherWindow,
       kSeededAt, false, false},
      {"the helper receives it on the target window", kSeeded, kOther, kHelper, kTargetWindow,
       kSeededAt, true, true},
      {"the victim receives it on its prior window", kSeeded, kOther, kVictim, kPriorWindow,
       kSeededAt, false, false},
      {"the victim receives it on another window", kSeeded, kOther, kVictim, kOtherWindow,
       kSeededAt, true, true},
      {"the victim, prior window unknown",
       {.priorWindow = absent},
       kOther,
       kVictim,
       kPriorWindow,
       kSeededAt,
       true,
       true},
      {"the target receives it", kSeeded, kOther, kTarget, kTargetWindow, kSeededAt, true, true},
      {"a third app receives it", kSeeded, kOther, kOther, kOtherWindow, kSeededAt, true, true},
      {"from a 64-bit pid next to the helper's", kSeeded, kHelper + (std::int64_t{1} << 32),
       kVictim, kOtherWindow, kSeededAt, true, true},
      {"before arming, at creation", kCreatedOnly, kOther, kVictim, kOtherWindow, kCreated, true,
       true},
      {"1 ns before creation", kCreatedOnly, kOther, kVictim, kOtherWindow, kCreated - 1, false,
       false},
      {"during clean-up", kCleaningUp, kOther, kVictim, kOtherWindow, kCleanupAt, true, true},
      {"already revoked",
       {.fate = Fate::revoked},
       kOther,
       kVictim,
       kOtherWindow,
       kSeededAt,
       false,
       true},
      {"ended", {.fate = Fate::ended}, kOther, kVictim, kOtherWindow, kSeededAt, false, false},
  };
  for (const auto& c : cases) {
    auto made = authority(c.given);
    EXPECT_EQ(made->outsideClick(c.source, c.receiver, c.window, c.t), c.revokes) << c.row;
    EXPECT_EQ(made->handoff(), c.handoff) << c.row;
  }
}

TEST(ForegroundRestorationAuthorityTest, RevocationReachesReadersOnOtherThreads) {
  auto made = authority(kSeeded);
  std::atomic<bool> revoked{false};
  std::thread reader([&] {
    // Once the click is seen as revoking, no permission may be answered any more.
    while (!revoked.load()) made->permitsTargetForeground(kTarget, kSeededAt);
    EXPECT_FALSE(made->permitsTargetForeground(kTarget, kSeededAt));
    EXPECT_FALSE(made->permitsManagedTargetForeground(kTarget, kSeededAt));
    EXPECT_TRUE(made->handoff());
  });
  std::thread clicker([&] {
    EXPECT_TRUE(made->outsideClick(kOther, kVictim, kOtherWindow, kSeededAt));
    revoked.store(true);
  });
  clicker.join();
  reader.join();
  EXPECT_FALSE(made->beginCleanup(kSeededAt));
}

}  // namespace
}  // namespace drevon
