#include "drevon/service/admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "drevon/core/failure.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/world/world.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;

void apply(const Json& command) { ASSERT_EQ(World::shared().execute(command)["ok"], true); }

std::string refusal(const Target& target, const std::function<bool()>& isCancelled) {
  try {
    admitRunningApplication(target, isCancelled);
  } catch (const Failure& failure) {
    return failure.code + " " + failure.message;
  }
  return "admitted";
}

// The calls recorded since the scenario was loaded, by name.
std::vector<std::string> calls() {
  std::vector<std::string> names;
  const Json log = World::shared().execute({{"op", "log"}});
  for (const Json& entry : log["entries"]) {
    names.push_back(entry["call"].get<std::string>());
  }
  return names;
}

const Target kNotes("com.example.notes", 4242, 77);
const auto kNever = [] { return false; };

// What admit answers, run on a thread of its own while the clocks are held: this one moves them
// on by the 2 ms between two tries at a time, so the budget counts the tries' pauses and none of
// the real time a loaded machine spends on them. An advance made before the pause began is spent
// for nothing; the wait for the next try doubles each time none followed, so a slow thread costs
// the budget a few pauses more, not all of it.
template <typename Admit>
auto onHeldClocks(Admit admit) {
  struct Release {
    ~Release() { platform::sim::holdClocks(false); }
  } release;
  platform::sim::holdClocks(true);
  const auto tries = [] {
    const std::vector<std::string> names = calls();
    return std::count(names.begin(), names.end(), "runningApplication");
  };
  auto answer = std::async(std::launch::async, admit);
  const auto answered = [&] {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  double wait = 0.001;
  for (auto seen = tries(); !answered();) {
    platform::sim::advanceClocks(0.002);
    const bool moved = platform::sim::runtime::testing::eventually(
        [&] { return answered() || tries() > seen; }, wait);
    seen = tries();
    wait = moved ? 0.001 : wait * 2;
  }
  return answer.get();
}

TEST(AdmissionTest, ACancelledCallerReadsNothing) {
  World::shared().load(Json::object());
  EXPECT_EQ(refusal(kNotes, [] { return true; }), "cancelled Thread computer work was stopped");
  EXPECT_TRUE(calls().empty());
}

// A freshly launched application shows its bundle id, or its running-application object, only
// after a few tries.
TEST(AdmissionTest, RetriesEvery2MillisecondsUntilTheApplicationShows) {
  const struct {
    const char* name;
    Json scenario;
    Json hook;
  } cases[] = {
      {"bundle id late",
       {{"apps", {{{"pid", 4242}, {"bundleId", nullptr}}}}},
       {{"op", "hook"},
        {"when", {{"call", "bundleIdentifier"}, {"pid", 4242}, {"nth", 4}}},
        {"then",
         {{{"op", "set"}, {"path", "/apps/4242/bundleId"}, {"value", "com.example.notes"}}}}}},
      {"application object late",
       {{"apps", Json::array()}, {"processes", {{{"pid", 4242}}}}},
       {{"op", "hook"},
        {"when", {{"call", "runningApplication"}, {"pid", 4242}, {"nth", 4}}},
        {"then",
         {{{"op", "set"},
           {"path", "/apps/-"},
           {"value", {{"pid", 4242}, {"bundleId", "com.example.notes"}}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World::shared().load(c.scenario);
    apply(c.hook);
    const RunningApplicationBinding binding =
        onHeldClocks([] { return admitRunningApplication(kNotes, kNever); });
    EXPECT_EQ(binding.app.processIdentifier(), 4242);
    EXPECT_EQ(binding.identity, ProcessIdentity(4242));
    std::vector<std::string> lookups = calls();
    EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "runningApplication"), 4);
  }
}

// The budget is measured on the platform clock: a jump of the simulated clock spends it.
TEST(AdmissionTest, TheBudgetEndsAfter100MillisecondsOfUptime) {
  struct Case {
    double advance;
    const char* outcome;
  } cases[] = {{0, "admitted"},
               {0.1, "target-unavailable Requested process identity is unavailable"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advance);
    World::shared().load(Json{{"apps", {{{"pid", 4242}, {"bundleId", nullptr}}}}});
    // The first try sees no bundle id and the clock jump; the second try would see it.
    apply({{"op", "hook"},
           {"when", {{"call", "bundleIdentifier"}, {"pid", 4242}}},
           {"then",
            {{{"op", "advance"}, {"seconds", c.advance}},
             {{"op", "hook"},
              {"when", {{"call", "bundleIdentifier"}, {"pid", 4242}}},
              {"then",
               {{{"op", "set"},
                 {"path", "/apps/4242/bundleId"},
                 {"value", "com.example.notes"}}}}}}}});
    EXPECT_EQ(onHeldClocks([] { return refusal(kNotes, kNever); }), c.outcome);
  }
}

TEST(AdmissionTest, AnApplicationThatNeverShowsIsRefusedOnceTheBudgetIsSpent) {
  World::shared().load(Json{{"apps", Json::array()}, {"processes", {{{"pid", 4242}}}}});
  EXPECT_EQ(refusal(kNotes, kNever),
            "target-unavailable Requested process identity is unavailable");
}

TEST(AdmissionTest, ARaceThatReplacesTheProcessIsCaughtByEitherIdentityRead) {
  for (int nth : {2, 3}) {  // before and after the application object
    SCOPED_TRACE(nth);
    World::shared().load(Json::object());
    apply({{"op", "hook"},
           {"when", {{"call", "processBsdInfo"}, {"pid", 4242}, {"nth", nth}}},
           {"then", {{{"op", "replaceProcess"}, {"pid", 4242}}}}});
    EXPECT_EQ(refusal(kNotes, kNever),
              "target-unavailable Process start/executable identity changed");
  }
}

}  // namespace
}  // namespace drevon
