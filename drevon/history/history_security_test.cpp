#include "drevon/history/history_security.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "drevon/history/history_ancestry.h"
#include "drevon/history/history_privacy_tables.h"
#include "drevon/history/history_projection_policy.h"
#include "drevon/history/history_proof_budget.h"

namespace drevon {
namespace {

using common::Json;
using Labels = std::vector<std::string>;

template <typename Table>
std::vector<std::string> listed(const Table& table) {
  return std::vector<std::string>(table.begin(), table.end());
}

TEST(HistoryPrivacyTablesTest, TablesHoldExactlyTheirEntriesInOrder) {
  EXPECT_EQ(listed(HistorySecurity::ordinaryRoles),
            (std::vector<std::string>{"AXApplication",
                                      "AXWindow",
                                      "AXGroup",
                                      "AXScrollArea",
                                      "AXSplitGroup",
                                      "AXTabGroup",
                                      "AXWebArea",
                                      "AXTextField",
                                      "AXTextArea",
                                      "AXComboBox",
                                      "AXSearchField",
                                      "AXStaticText",
                                      "AXButton",
                                      "AXCheckBox",
                                      "AXRadioButton",
                                      "AXRadioGroup",
                                      "AXPopUpButton",
                                      "AXMenuButton",
                                      "AXMenu",
                                      "AXMenuItem",
                                      "AXMenuBar",
                                      "AXMenuBarItem",
                                      "AXToolbar",
                                      "AXList",
                                      "AXTable",
                                      "AXRow",
                                      "AXColumn",
                                      "AXCell",
                                      "AXOutline",
                                      "AXImage",
                                      "AXLink",
                                      "AXSlider",
                                      "AXScrollBar",
                                      "AXSplitter",
                                      "AXProgressIndicator",
                                      "AXValueIndicator",
                                      "AXDisclosureTriangle",
                                      "AXIncrementor",
                                      "AXTab",
                                      "AXHeading"}));
  EXPECT_EQ(listed(HistorySecurity::textRoles),
            (std::vector<std::string>{"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"}));
  EXPECT_EQ(listed(kHistoryBrowserWords),
            (std::vector<std::string>{"safari", "chrome", "chromium", "firefox", "brave", "edge",
                                      "vivaldi", "opera", "browser", "kagi.kagimac"}));
  EXPECT_EQ(
      listed(kHistoryPrivateWindowWords),
      (std::vector<std::string>{"incognito", "inprivate", "private browsing", "private window",
                                "\u9690\u79c1\u6d4f\u89c8", "\u65e0\u75d5"}));
}

TEST(HistoryPrivacyTablesTest, EveryOrdinaryRoleIsStructurallySafeAndOthersAreNot) {
  for (std::string_view role : HistorySecurity::ordinaryRoles) {
    EXPECT_TRUE(HistorySecurity::safe(std::string(role), "AXStandard", false)) << role;
    EXPECT_TRUE(historyRoleIn(HistorySecurity::ordinaryRoles, role));
  }
  for (std::string_view role : HistorySecurity::textRoles) {
    EXPECT_TRUE(historyRoleIn(HistorySecurity::ordinaryRoles, role)) << role;
    EXPECT_TRUE(HistorySecurity::permitsLabels(std::string(role), {"Name"}, true, true));
  }
  for (const char* role : {"axbutton", "AXSecureTextField", "AXUnknown", ""}) {
    EXPECT_FALSE(historyRoleIn(HistorySecurity::ordinaryRoles, role)) << role;
    EXPECT_FALSE(HistorySecurity::safe(std::string(role), "AXStandard", false)) << role;
  }
  EXPECT_FALSE(HistorySecurity::permitsLabels("AXStaticText", {"Name"}, true, true));
}

TEST(HistorySecurityTest, PermitsWindowTitle) {
  struct Case {
    std::optional<std::string> title;
    bool permitted;
  } cases[] = {
      {std::nullopt, false},
      {"", true},
      {"Todo", true},
      {std::string(4096, 'a'), true},
      {std::string(4097, 'a'), false},
      {"Page - Incognito", false},
      {"InPrivate - Edge", false},
      {"PRIVATE Browsing", false},
      {"a Private Window", false},
      {"privatewindow", true},
      {"\xE9\x9A\x90\xE7\xA7\x81\xE6\xB5\x8F\xE8\xA7\x88 - Page", false},  // 隐私浏览
      {"\xE6\x97\xA0\xE7\x97\x95", false},                                 // 无痕
      {"Private notes", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistorySecurity::permitsWindowTitle(c.title), c.permitted)
        << c.title.value_or("<absent>").substr(0, 40);
  }
}

TEST(HistorySecurityTest, SafeNeedsOrdinaryRoleSubroleAndUnprotectedContent) {
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> role, subrole;
    std::optional<bool> protectedContent;
    bool safe;
  } cases[] = {
      {"AXButton", "AXCloseButton", false, true},
      {"AXButton", "", false, true},  // any present subrole
      {"AXTextField", "AXSecureTextField", false, false},
      {"AXTextField", "SeCuRe", false, false},
      {"AXTextField", "AXPasswordField", false, false},
      {"AXTextField", "AXStandard", std::nullopt, false},
      {"AXTextField", none, false, false},
      {"AXTextField", "AXStandard", true, false},
      {none, "AXStandard", false, false},
      {"AXSecureTextField", "AXStandard", false, false},
      {"AXUnknown", "AXStandard", false, false},
      {"axbutton", "AXStandard", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistorySecurity::safe(c.role, c.subrole, c.protectedContent), c.safe)
        << c.role.value_or("-") << " " << c.subrole.value_or("-");
  }
}

TEST(HistorySecurityTest, CredentialLabels) {
  struct Case {
    Labels labels;
    bool credential;
  } cases[] = {
      {{}, false},
      {{"Search"}, false},
      {{"Name"}, false},
      {{"User Name"}, true},
      {{"user.name"}, true},
      {{"Username"}, true},
      {{"login_name"}, true},
      {{"API-Key"}, true},
      {{"api key"}, true},
      {{"Access Token"}, true},
      {{"refresh.token"}, true},
      {{"token"}, true},
      {{"Password"}, true},
      {{"passwd"}, true},
      {{"Passcode"}, true},
      {{"Client Secret"}, true},
      {{"Authorization"}, true},
      {{"private-key"}, true},
      {{"Recovery Phrase"}, true},
      {{"seed phrase"}, true},
      {{"Search", "PASSWORD"}, true},
      {{std::string(4096, 'a')}, false},
      {{std::string(4097, 'a')}, true},
      {{"Search", std::string(4097, ' ')}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistorySecurity::credentialLabel(c.labels), c.credential)
        << (c.labels.empty() ? "<none>" : c.labels.back().substr(0, 30));
  }
}

TEST(HistorySecurityTest, PermitsLabels) {
  struct Case {
    std::string role;
    Labels labels;
    bool descriptionFailed, associationKnown, permitted;
  } cases[] = {
      {"AXButton", {"Save"}, false, true, true},
      {"AXUnknown", {"Save"}, false, true, false},
      {"AXButton", {"Save"}, false, false, false},
      {"AXTextField", {"Password"}, false, true, false},
      {"AXTextField", {}, false, true, true},
      {"AXTextField", {" ", "\n"}, true, true, false},
      {"AXTextField", {" ", "Name"}, true, true, true},
      {"AXSearchField", {"Find"}, true, true, true},
      {"AXButton", {"Save"}, true, true, false},
      {"AXTextField", {}, true, true, false},
      {"AXTextField", {"Token"}, true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        HistorySecurity::permitsLabels(c.role, c.labels, c.descriptionFailed, c.associationKnown),
        c.permitted)
        << c.role << " " << c.descriptionFailed << c.associationKnown;
  }
}

HistorySettings observingSettings(bool interaction = true) {
  return HistorySettings{Json{{"enabled", true},
                              {"paused", false},
                              {"interactionCaptureEnabled", interaction},
                              {"retentionDays", 30},
                              {"intervalSeconds", 5},
                              {"excludedBundleIds", Json::array()},
                              {"excludedDomains", Json::array()}}};
}

TEST(HistorySecurityTest, ReadGateRunsTheBodyOnlyWhenEveryConditionHolds) {
  struct Case {
    bool interaction;
    std::optional<bool> secure;
    bool owned, safePath, privacy;
    Labels labels;
    bool runs;
  } cases[] = {
      {true, false, true, true, true, {"Notes"}, true},
      {false, false, true, true, true, {"Notes"}, false},
      {true, true, true, true, true, {"Notes"}, false},
      {true, std::nullopt, true, true, true, {"Notes"}, false},
      {true, false, false, true, true, {"Notes"}, false},
      {true, false, true, false, true, {"Notes"}, false},
      {true, false, true, true, false, {"Notes"}, false},
      {true, false, true, true, true, {"Password"}, false},
  };
  for (const auto& c : cases) {
    const HistoryLease lease("e", observingSettings(c.interaction));
    int calls = 0;
    const std::optional<std::string> value =
        HistorySecurity::read(lease, c.secure, c.owned, c.safePath, c.labels, c.privacy, [&] {
          ++calls;
          return std::string("text");
        });
    EXPECT_EQ(calls, c.runs ? 1 : 0);
    EXPECT_EQ(value, c.runs ? std::optional<std::string>("text") : std::nullopt);
  }
}

TEST(HistorySecurityTest, ReadGateDiscardsTheResultWhenTheLeaseEndsDuringTheBody) {
  HistoryLease lease("e", observingSettings());
  const std::optional<int> value = HistorySecurity::read(lease, false, true, true, {}, true, [&] {
    lease.revoke();
    return 7;
  });
  EXPECT_EQ(value, std::nullopt);
  int calls = 0;
  EXPECT_EQ(HistorySecurity::read(lease, false, true, true, {}, true, [&] { return ++calls; }),
            std::nullopt);
  EXPECT_EQ(calls, 0);
}

TEST(HistoryProjectionPolicyTest, ScopeByFirstRuleThatApplies) {
  using Scope = HistoryProjectionScope;
  const HistoryLabelAssessment trusted = HistoryLabelAssessment::trusted({"Save"}, "Save");
  const HistoryLabelAssessment excluded = HistoryLabelAssessment::excludedAssociation();
  const HistoryLabelAssessment denied = HistoryLabelAssessment::denied();
  struct Case {
    std::string role;
    const HistoryLabelAssessment* labels;
    bool ancestorExcluded;
    Scope scope;
  } cases[] = {
      {"AXUnknown", &trusted, false, Scope::denied},
      {"AXUnknown", &trusted, true, Scope::denied},
      {"AXButton", &denied, true, Scope::excluded},
      {"AXButton", &trusted, true, Scope::excluded},
      {"AXButton", &denied, false, Scope::denied},
      {"AXButton", &trusted, false, Scope::included},
      {"AXTextArea", &excluded, false, Scope::excluded},
      {"AXButton", &excluded, false, Scope::denied},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryProjectionPolicy::scope(c.role, *c.labels, c.ancestorExcluded), c.scope)
        << c.role << " " << c.ancestorExcluded;
  }
}

struct AssessFailure : std::runtime_error {
  AssessFailure() : std::runtime_error("assess") {}
};

TEST(HistoryAncestryTest, SecurityLabelAncestorsSkipOrRefuseTheOrigin) {
  struct Case {
    std::vector<int> path;
    bool ownMetadataAllowed;
    std::set<int> refused;
    bool permitted;
    std::vector<int> assessed;
  } cases[] = {
      {{}, false, {}, true, {}},           {{1, 2, 3}, true, {}, true, {1, 2, 3}},
      {{1, 9, 3}, true, {}, true, {1, 3}},  // 9 is the origin
      {{1, 9, 3}, false, {}, false, {1}},  {{1, 2, 3}, true, {2}, false, {1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int> assessed;
    const bool permitted = HistoryAncestry::permitsSecurityLabelAncestors(
        c.path, 9, c.ownMetadataAllowed, [&](int element) {
          assessed.push_back(element);
          return c.refused.count(element) == 0;
        });
    EXPECT_EQ(permitted, c.permitted);
    EXPECT_EQ(assessed, c.assessed);
  }
  std::vector<int> assessed;
  EXPECT_THROW(HistoryAncestry::permitsSecurityLabelAncestors(std::vector<int>{1, 2, 3}, 9, true,
                                                              [&](int element) -> bool {
                                                                assessed.push_back(element);
                                                                if (element == 2) {
                                                                  throw AssessFailure();
                                                                }
                                                                return true;
                                                              }),
               AssessFailure);
  EXPECT_EQ(assessed, (std::vector<int>{1, 2}));
}

TEST(HistoryAncestryTest, RootToLeafStopsAtTheFirstRefusalAndPassesFailuresOn) {
  std::vector<int> assessed;
  auto refuseTwo = [&](int element) {
    assessed.push_back(element);
    return element != 2;
  };
  EXPECT_TRUE(HistoryAncestry::permitsRootToLeaf(std::vector<int>{}, refuseTwo));
  EXPECT_TRUE(HistoryAncestry::permitsRootToLeaf(std::vector<int>{0, 1, 3}, refuseTwo));
  EXPECT_EQ(assessed, (std::vector<int>{0, 1, 3}));
  assessed.clear();
  EXPECT_FALSE(HistoryAncestry::permitsRootToLeaf(std::vector<int>{0, 2, 3}, refuseTwo));
  EXPECT_EQ(assessed, (std::vector<int>{0, 2}));
  EXPECT_THROW(HistoryAncestry::permitsRootToLeaf(std::vector<int>{0},
                                                  [](int) -> bool { throw AssessFailure(); }),
               AssessFailure);
}

TEST(HistoryProofBudgetTest, LimitsProofsOverItsLifeAndRefusesCycles) {
  HistoryProofBudget<int> budget(2);
  EXPECT_TRUE(budget.enter(1));
  EXPECT_FALSE(budget.enter(1));  // already being proved
  EXPECT_EQ(budget.remaining, 1);
  budget.leave(7);  // not the innermost: nothing changes
  EXPECT_EQ(budget.active, std::vector<int>{1});
  budget.leave(1);
  EXPECT_TRUE(budget.active.empty());
  EXPECT_TRUE(budget.enter(2));
  EXPECT_TRUE(budget.active == std::vector<int>{2});
  budget.leave(2);
  EXPECT_FALSE(budget.enter(3));  // two in all, even after leaving
  EXPECT_EQ(budget.remaining, 0);

  HistoryProofBudget<int> nested(3);
  EXPECT_TRUE(nested.enter(1));
  EXPECT_TRUE(nested.enter(2));
  nested.leave(1);  // 2 is innermost
  EXPECT_EQ(nested.active, (std::vector<int>{1, 2}));

  HistoryProofBudget<int> none(0);
  EXPECT_FALSE(none.enter(1));
  HistoryProofBudget<int> negative(-1);
  EXPECT_FALSE(negative.enter(1));
  EXPECT_EQ(negative.remaining, -1);
}

}  // namespace
}  // namespace drevon
