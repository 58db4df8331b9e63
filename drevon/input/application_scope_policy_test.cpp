#include "drevon/input/application_scope_policy.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace drevon {
namespace {

constexpr std::int32_t kHelper = 700;
constexpr std::uint32_t kUser = 501;
constexpr std::uint32_t kOtherUser = 502;

TEST(ApplicationScopePolicyTest, OwnsOnlyAnotherPositivePidOfTheSameUser) {
  struct Case {
    const char* row;
    std::int32_t helper;
    std::int32_t process;
    std::uint32_t userID;
    std::uint32_t processUserID;
    bool owns;
  } cases[] = {
      {"same user, two pids", kHelper, 4242, kUser, kUser, true},
      {"pid 1 counts", kHelper, 1, kUser, kUser, true},
      {"root on both sides", kHelper, 4242, 0, 0, true},
      {"another user", kHelper, 4242, kUser, kOtherUser, false},
      {"own pid", kHelper, kHelper, kUser, kUser, false},
      {"process pid 0", kHelper, 0, kUser, kUser, false},
      {"process pid negative", kHelper, -4242, kUser, kUser, false},
      {"helper pid 0", 0, 4242, kUser, kUser, false},
      {"helper pid negative", -1, 4242, kUser, kUser, false},
      {"both pids 0", 0, 0, kUser, kUser, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplicationScopePolicy::ownsProcess(c.helper, c.process, c.userID, c.processUserID),
              c.owns)
        << c.row;
  }
}

TEST(ApplicationScopePolicyTest, BackgroundPairNeedsThreeDistinctPositivePidsOfOneUser) {
  struct Case {
    const char* row;
    std::int32_t helper;
    std::int32_t target;
    std::int32_t foreground;
    std::uint32_t targetUserID;
    std::uint32_t foregroundUserID;
    bool permits;
  } cases[] = {
      {"three processes of one user", kHelper, 4242, 4343, kUser, kUser, true},
      {"target of another user", kHelper, 4242, 4343, kOtherUser, kUser, false},
      {"foreground of another user", kHelper, 4242, 4343, kUser, kOtherUser, false},
      {"both others, same as each other", kHelper, 4242, 4343, kOtherUser, kOtherUser, false},
      {"helper is the target", kHelper, kHelper, 4343, kUser, kUser, false},
      {"helper is the foreground", kHelper, 4242, kHelper, kUser, kUser, false},
      {"target is the foreground", kHelper, 4242, 4242, kUser, kUser, false},
      {"helper pid 0", 0, 4242, 4343, kUser, kUser, false},
      {"target pid 0", kHelper, 0, 4343, kUser, kUser, false},
      {"foreground pid 0", kHelper, 4242, 0, kUser, kUser, false},
      {"helper pid negative", -kHelper, 4242, 4343, kUser, kUser, false},
      {"target pid negative", kHelper, -4242, 4343, kUser, kUser, false},
      {"foreground pid negative", kHelper, 4242, -4343, kUser, kUser, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplicationScopePolicy::permitsBackgroundPair(c.helper, c.target, c.foreground, kUser,
                                                            c.targetUserID, c.foregroundUserID),
              c.permits)
        << c.row;
  }
}

}  // namespace
}  // namespace drevon
