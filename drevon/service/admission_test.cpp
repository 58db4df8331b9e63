#include "drevon/service/admission.h"

#include <gtest/gtest.h>

#include <string>

#include "drevon/core/failure.h"
#include "platform/sim/world.h"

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
    const RunningApplicationBinding binding = admitRunningApplication(kNotes, kNever);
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
    EXPECT_EQ(refusal(kNotes, kNever), c.outcome);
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
