#include "drevon/history/history_tab_recovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drevon/history/history_tab_proof.h"

namespace drevon {
namespace {

using Stamp = HistoryFocusStamp<int>;
using Notice = HistoryFocusNotice<int>;
using Recovery = HistoryTabRecovery<int>;

constexpr int kOld = 1;
constexpr int kNew = 2;
constexpr int kRoot = 100;
constexpr std::uint64_t kNow = 1000;
constexpr std::uint64_t kDeadline = 2000;
constexpr std::uint32_t kWindow = 77;
constexpr double kWall = 1765000000.0;

Stamp stamp(std::uint64_t sequence, std::uint64_t generation, std::optional<int> subject) {
  return Stamp{sequence, generation, subject, 4, false, 9, std::nullopt, std::nullopt};
}

TEST(HistoryFocusStampTest, BindingOnlyAcrossInputs) {
  const Stamp base{5, 3, kOld, 4, false, 9, Notice{2, 4, kRoot}, Notice{3, 5, kOld}};
  struct Case {
    const char* why;
    std::function<void(Stamp& before, Stamp& after)> change;
    bool bound;
  } cases[] = {
      {"itself", [](Stamp&, Stamp&) {}, true},
      {"later inputs", [](Stamp&, Stamp& a) { a.sequence = 9; }, true},
      {"sequence went back", [](Stamp&, Stamp& a) { a.sequence = 4; }, false},
      {"generation", [](Stamp&, Stamp& a) { a.generation = 4; }, false},
      {"overflow", [](Stamp&, Stamp& a) { a.overflow = 5; }, false},
      {"lost after", [](Stamp&, Stamp& a) { a.lost = true; }, false},
      {"lost before", [](Stamp& b, Stamp&) { b.lost = true; }, false},
      {"window generation", [](Stamp&, Stamp& a) { a.windowGeneration = 10; }, false},
      {"subject", [](Stamp&, Stamp& a) { a.subject = kNew; }, false},
      {"subject gone", [](Stamp&, Stamp& a) { a.subject.reset(); }, false},
      {"both subjects absent",
       [](Stamp& b, Stamp& a) {
         b.subject.reset();
         a.subject.reset();
       },
       true},
      {"previous notice", [](Stamp&, Stamp& a) { a.previousNotice->sequence = 5; }, false},
      {"latest notice", [](Stamp&, Stamp& a) { a.latestNotice->subject = kNew; }, false},
      {"latest notice gone", [](Stamp&, Stamp& a) { a.latestNotice.reset(); }, false},
  };
  for (const auto& c : cases) {
    Stamp before = base, after = base;
    c.change(before, after);
    const std::optional<Stamp> bound = Stamp::binding(before, after);
    EXPECT_EQ(bound.has_value(), c.bound) << c.why;
    if (bound) {
      EXPECT_EQ(*bound, after) << c.why;
    }
  }
}

// The walk's view of a move, by default one input and no focus notice yet (d = 0).
struct Attempt {
  int old = kOld, next = kNew, root = kRoot;
  Stamp start = stamp(5, 3, kOld);
  Stamp before = stamp(5, 3, kOld);
  Stamp end = stamp(6, 3, kOld);
  std::uint64_t deadline = kDeadline, now = kNow;
  std::int64_t visits = 10;
  bool completedScan = true, titleAdmitted = true;

  std::shared_ptr<Recovery> make() const {
    return Recovery::make(old, next, root, start, before, end, deadline, now, visits, completedScan,
                          titleAdmitted);
  }
};

// Two notices within the one input: the focus passed through the window root (d = 2).
Attempt throughRoot() {
  Attempt a;
  a.before = Stamp{6, 5, kNew, 4, false, 9, Notice{4, 6, kRoot}, Notice{5, 6, kNew}};
  a.end = a.before;
  return a;
}

TEST(HistoryTabRecoveryTest, CreatedOnlyForOneInputThatExplainsTheMove) {
  struct Case {
    const char* why;
    std::function<void(Attempt&)> change;
    bool created;
  } cases[] = {
      {"no notice yet", [](Attempt&) {}, true},
      {"scan incomplete", [](Attempt& a) { a.completedScan = false; }, false},
      {"title not admitted", [](Attempt& a) { a.titleAdmitted = false; }, false},
      {"old is new", [](Attempt& a) { a.next = kOld; }, false},
      {"now at the deadline", [](Attempt& a) { a.now = kDeadline; }, false},
      {"now past the deadline", [](Attempt& a) { a.now = kDeadline + 1; }, false},
      {"just before the deadline", [](Attempt& a) { a.now = kDeadline - 1; }, true},
      {"no visits", [](Attempt& a) { a.visits = 0; }, false},
      {"one visit", [](Attempt& a) { a.visits = 1; }, true},
      {"192 visits", [](Attempt& a) { a.visits = 192; }, true},
      {"193 visits", [](Attempt& a) { a.visits = 193; }, false},
      {"two inputs",
       [](Attempt& a) {
         a.end.sequence = 7;
         a.before.sequence = 7;
       },
       false},
      {"no input", [](Attempt& a) { a.end.sequence = 5; }, false},
      {"walk began after the move", [](Attempt& a) { a.before.sequence = 6; }, true},
      {"before ahead of end", [](Attempt& a) { a.before.sequence = 7; }, false},
      {"before behind start", [](Attempt& a) { a.before.sequence = 4; }, false},
      {"generation changed during the walk", [](Attempt& a) { a.end.generation = 4; }, false},
      {"subject changed during the walk", [](Attempt& a) { a.end.subject = kNew; }, false},
      {"notice changed during the walk",
       [](Attempt& a) {
         a.end.latestNotice = Notice{3, 6, kNew};
       },
       false},
      {"previous notice changed during the walk",
       [](Attempt& a) {
         a.end.previousNotice = Notice{3, 6, kNew};
       },
       false},
      {"overflow",
       [](Attempt& a) {
         a.end.overflow = 5;
         a.before.overflow = 5;
       },
       false},
      {"before overflow", [](Attempt& a) { a.before.overflow = 5; }, false},
      {"window generation", [](Attempt& a) { a.start.windowGeneration = 8; }, false},
      {"start lost", [](Attempt& a) { a.start.lost = true; }, false},
      {"before lost", [](Attempt& a) { a.before.lost = true; }, false},
      {"end lost",
       [](Attempt& a) {
         a.end.lost = true;
         a.before.lost = true;
       },
       false},
      {"generation went back",
       [](Attempt& a) {
         a.before.generation = 2;
         a.end.generation = 2;
       },
       false},
      {"one notice to the new element",
       [](Attempt& a) {
         a.before = a.end = Stamp{6, 4, kNew, 4, false, 9, std::nullopt, Notice{4, 5, kNew}};
       },
       true},
      {"one notice to another element",
       [](Attempt& a) {
         a.before = a.end = Stamp{6, 4, 3, 4, false, 9, std::nullopt, Notice{4, 5, 3}};
       },
       false},
      {"through the root", [](Attempt& a) { a = throughRoot(); }, true},
      {"through the root, previous notice names the new element",
       [](Attempt& a) {
         a = throughRoot();
         a.before.previousNotice->subject = kNew;
         a.end = a.before;
       },
       false},
      {"through the root, root is old",
       [](Attempt& a) {
         a = throughRoot();
         a.root = kOld;
         a.before.previousNotice->subject = kOld;
         a.end = a.before;
       },
       false},
      {"through the root, root is new",
       [](Attempt& a) {
         a = throughRoot();
         a.root = kNew;
       },
       false},
      {"through the root, walk began before the input",
       [](Attempt& a) {
         a = throughRoot();
         a.before.sequence = 5;
       },
       false},
      {"through the root, previous notice of another generation",
       [](Attempt& a) {
         a = throughRoot();
         a.before.previousNotice->generation = 3;
         a.end = a.before;
       },
       false},
      {"through the root, previous notice of another sequence",
       [](Attempt& a) {
         a = throughRoot();
         a.before.previousNotice->sequence = 5;
         a.end = a.before;
       },
       false},
      {"through the root, latest notice of another generation",
       [](Attempt& a) {
         a = throughRoot();
         a.before.latestNotice->generation = 4;
         a.end = a.before;
       },
       false},
      {"through the root, latest notice of another sequence",
       [](Attempt& a) {
         a = throughRoot();
         a.before.latestNotice->sequence = 5;
         a.end = a.before;
       },
       false},
      {"through the root, without a previous notice",
       [](Attempt& a) {
         a = throughRoot();
         a.before.previousNotice.reset();
         a.end = a.before;
       },
       false},
      {"through the root, subject is not new",
       [](Attempt& a) {
         a = throughRoot();
         a.before.subject = kRoot;
         a.end = a.before;
       },
       false},
      {"three notices",
       [](Attempt& a) {
         a = throughRoot();
         a.before.generation = a.end.generation = 6;
         a.before.latestNotice->generation = 6;
         a.end = a.before;
       },
       false},
  };
  for (const auto& c : cases) {
    Attempt attempt;
    c.change(attempt);
    EXPECT_EQ(attempt.make() != nullptr, c.created) << c.why;
  }
  const auto made = throughRoot().make();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->oldElement(), kOld);
  EXPECT_EQ(made->newElement(), kNew);
  EXPECT_EQ(made->start(), throughRoot().start);
  EXPECT_EQ(made->end(), throughRoot().end);
  EXPECT_EQ(made->deadline(), kDeadline);
  EXPECT_EQ(made->visits(), 10);
}

TEST(HistoryTabRecoveryTest, BeginOnceInTimeWithTheSameVisits) {
  struct Case {
    std::uint64_t now;
    std::int64_t visits;
    bool begun;
  } cases[] = {
      {kNow, 10, true},  {kDeadline - 1, 10, true}, {kDeadline, 10, false},
      {kNow, 11, false}, {kNow, 9, false},
  };
  const Attempt attempt;
  for (const auto& c : cases) {
    auto recovery = attempt.make();
    EXPECT_EQ(recovery->begin(c.now, c.visits), c.begun) << c.now << " " << c.visits;
    EXPECT_FALSE(recovery->begin(kNow, 10));  // only the first call can begin
  }
}

HistoryTabPacket tab(std::uint64_t sequence = 6) {
  return HistoryTabPacket{sequence, kWindow, 48, true, false, kWall - 0.2};
}

TEST(HistoryTabRecoveryTest, ProvingPacketIsTheOneFreshPlainTabOfTheMove) {
  const Stamp end = Attempt().end;
  struct Case {
    const char* why;
    std::vector<HistoryTabPacket> packets;
    std::function<void(Stamp&, std::uint32_t&, double&, std::uint64_t&, bool&)> change;
    bool proven;
  } cases[] = {
      {"one Tab", {tab()}, nullptr, true},
      {"older inputs before it", {tab(3), tab(4), tab(5), tab()}, nullptr, true},
      {"no packets", {}, nullptr, false},
      {"not authorized",
       {tab()},
       [](Stamp&, std::uint32_t&, double&, std::uint64_t&, bool& a) { a = false; },
       false},
      {"clock at the deadline",
       {tab()},
       [](Stamp&, std::uint32_t&, double&, std::uint64_t& clock, bool&) { clock = kDeadline; },
       false},
      {"stamp moved on",
       {tab()},
       [](Stamp& s, std::uint32_t&, double&, std::uint64_t&, bool&) { s.sequence = 7; },
       false},
      {"stamp lost",
       {tab()},
       [](Stamp& s, std::uint32_t&, double&, std::uint64_t&, bool&) { s.lost = true; },
       false},
      {"another window bound",
       {tab()},
       [](Stamp&, std::uint32_t& w, double&, std::uint64_t&, bool&) { w = 78; },
       false},
      {"a second Tab in the interval", {tab(), tab()}, nullptr, false},
      {"a packet after the move", {tab(), tab(7)}, nullptr, false},
      {"shift held", {HistoryTabPacket{6, kWindow, 48, true, true, kWall - 0.2}}, nullptr, false},
      {"another key", {HistoryTabPacket{6, kWindow, 36, true, false, kWall - 0.2}}, nullptr, false},
      {"not a key-down",
       {HistoryTabPacket{6, kWindow, 48, false, false, kWall - 0.2}},
       nullptr,
       false},
      {"another window", {HistoryTabPacket{6, 78, 48, true, false, kWall - 0.2}}, nullptr, false},
      {"a second old",
       {HistoryTabPacket{6, kWindow, 48, true, false, kWall - 1.0}},
       nullptr,
       false},
      {"from the future",
       {HistoryTabPacket{6, kWindow, 48, true, false, kWall + 0.1}},
       nullptr,
       false},
      {"32 packets",
       [] {
         std::vector<HistoryTabPacket> packets(31, tab(1));
         packets.push_back(tab());
         return packets;
       }(),
       nullptr, true},
      {"33 packets",
       [] {
         std::vector<HistoryTabPacket> packets(32, tab(1));
         packets.push_back(tab());
         return packets;
       }(),
       nullptr, false},
  };
  for (const auto& c : cases) {
    auto recovery = Attempt().make();
    ASSERT_TRUE(recovery->begin(kNow, 10));
    Stamp current = end;
    std::uint32_t window = kWindow;
    double now = kWall;
    std::uint64_t clock = kNow;
    bool authorized = true;
    if (c.change) c.change(current, window, now, clock, authorized);
    const auto proving = recovery->packet(c.packets, current, window, now, clock, authorized);
    EXPECT_EQ(proving.has_value(), c.proven) << c.why;
    if (proving) {
      EXPECT_EQ(*proving, tab()) << c.why;
    }
  }
  // Not started, or given up: never a packet.
  auto ready = Attempt().make();
  EXPECT_FALSE(ready->packet({tab()}, end, kWindow, kWall, kNow, true));
  auto failed = Attempt().make();
  EXPECT_FALSE(failed->begin(kNow, 11));
  EXPECT_FALSE(failed->packet({tab()}, end, kWindow, kWall, kNow, true));
}

TEST(HistoryTabRecoveryTest, CommitRunsOnceWhateverTheOutcome) {
  const Stamp end = Attempt().end;
  struct Case {
    std::vector<HistoryTabPacket> packets;
    bool accept;
    bool committed;
    int accepts;
  } cases[] = {
      {{tab()}, true, true, 1},
      {{tab()}, false, false, 1},
      {{tab(), tab()}, true, false, 0},
  };
  for (const auto& c : cases) {
    auto recovery = Attempt().make();
    ASSERT_TRUE(recovery->begin(kNow, 10));
    int accepts = 0;
    const auto accept = [&](const HistoryTabPacket& packet) {
      ++accepts;
      EXPECT_EQ(packet, tab());
      return c.accept;
    };
    EXPECT_EQ(recovery->commit(c.packets, end, kWindow, kWall, kNow, true, accept), c.committed);
    EXPECT_EQ(accepts, c.accepts);
    // Finished: no later packet or commit.
    EXPECT_FALSE(recovery->packet({tab()}, end, kWindow, kWall, kNow, true));
    EXPECT_FALSE(recovery->commit({tab()}, end, kWindow, kWall, kNow, true, accept));
    EXPECT_EQ(accepts, c.accepts);
    EXPECT_FALSE(recovery->begin(kNow, 10));
  }
}

TEST(HistoryTabProofTest, AuthorizeCallsTheTestsInOrderAndStopsAtTheFirstFalse) {
  const std::vector<std::string> order{"policy", "oldPath", "newPath", "classifyAll",
                                       "policy", "oldPath", "newPath", "final"};
  for (std::size_t failing = 0; failing <= order.size(); ++failing) {
    std::vector<std::string> calls;
    auto test = [&](const char* name) {
      return [&calls, &failing, name] {
        calls.push_back(name);
        return calls.size() != failing + 1;
      };
    };
    const bool authorized = HistoryTabProof::authorize(
        test("policy"), test("oldPath"), test("newPath"), test("classifyAll"), test("final"));
    EXPECT_EQ(authorized, failing == order.size());
    const std::size_t made = failing == order.size() ? order.size() : failing + 1;
    EXPECT_EQ(calls, std::vector<std::string>(order.begin(), order.begin() + made)) << failing;
  }
}

}  // namespace
}  // namespace drevon
