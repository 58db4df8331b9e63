#include "drevon/input/window_repair_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace drevon {
namespace {

constexpr std::int32_t kVictim = 4343;
constexpr std::int32_t kTarget = 4242;
constexpr std::uint32_t kSaved = 88;
constexpr std::uint32_t kOtherWindow = 89;

TEST(WindowRepairDecisionTest, DecidesByTheFirstRuleThatApplies) {
  using D = WindowRepairDecision;
  const std::nullopt_t absent = std::nullopt;
  struct Case {
    const char* row;
    std::optional<std::int32_t> foreground;
    std::optional<std::uint32_t> saved;
    std::optional<std::uint32_t> current;
    std::optional<int> targetIndex;
    std::optional<int> savedIndex;
    bool identitiesValid;
    D decision;
  } cases[] = {
      {"1: no foreground", absent, kSaved, kSaved, 0, 1, true, D::handoff},
      {"1: the target in front", kTarget, kSaved, kSaved, 0, 1, true, D::handoff},
      {"1: identities changed", kVictim, kSaved, kSaved, 0, 1, false, D::handoff},
      {"1 before 2: identities changed, nothing saved", kVictim, absent, absent, 0, 1, false,
       D::handoff},
      {"2: nothing saved", kVictim, absent, kSaved, 0, 1, true, D::none},
      {"2 before 3: nothing saved or focused", kVictim, absent, absent, absent, absent, true,
       D::none},
      {"3: no focused window yet", kVictim, kSaved, absent, 0, 1, true, D::wait},
      {"4: the human focused another window", kVictim, kSaved, kOtherWindow, 0, 1, true,
       D::handoff},
      {"4 before 5: another window, no order", kVictim, kSaved, kOtherWindow, absent, absent, true,
       D::handoff},
      {"5: target index absent", kVictim, kSaved, kSaved, absent, 1, true, D::wait},
      {"5: saved index absent", kVictim, kSaved, kSaved, 0, absent, true, D::wait},
      {"5: target index negative", kVictim, kSaved, kSaved, -1, 1, true, D::wait},
      {"5: saved index negative", kVictim, kSaved, kSaved, 0, -1, true, D::wait},
      {"5: same position", kVictim, kSaved, kSaved, 2, 2, true, D::wait},
      {"6: target's window in front", kVictim, kSaved, kSaved, 0, 1, true, D::raiseSaved},
      {"7: saved window in front", kVictim, kSaved, kSaved, 1, 0, true, D::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowRepairDecision(kVictim, c.foreground, c.saved, c.current, c.targetIndex,
                                   c.savedIndex, c.identitiesValid),
              c.decision)
        << c.row;
  }
}

}  // namespace
}  // namespace drevon
