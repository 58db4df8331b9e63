// drevon under an address-space limit, as a host may start it: whatever runs out of memory fails
// its one request with an error that says so and the service goes on, at every limit; and the
// screenshots of four sessions fit in a budget that does not grow with the machine's cores.

#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/limited_run.h"
#include "tests/harness/parallel_runs.h"

namespace drevon_e2e {
namespace {

constexpr rlim_t kMiB = 1 << 20;

// On held clocks: a loaded machine's slowness never spends a time limit of drevon's.
LimitedRun observeUnderLimit(rlim_t limitMiB, int sessions) {
  return observeWithScreenshots(
      harness::ProgramOptions{.heldClocks = true, .limits = {{RLIMIT_AS, limitMiB * kMiB}}},
      std::to_string(limitMiB) + " MiB", sessions);
}

TEST(MemoryShortageTest, AtEveryLimitEachRequestIsAnsweredAndTheServiceEndsCleanly) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  // From about the least it starts with to twice what the work takes, in steps fine enough that
  // the last allocation before each failure falls at many places of the work: every MiB where
  // the start and the first requests run out, then every third.
  std::vector<rlim_t> limits;
  for (rlim_t mib = 70; mib <= 400; mib += mib < 130 ? 1 : 3) limits.push_back(mib);
  std::vector<LimitedRun> runs(limits.size());
  harness::runInParallel(limits.size(), 8,
                         [&](std::size_t i) { runs[i] = observeUnderLimit(limits[i], 2); });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    expectAnsweredAndEnded(runs[i]);
    // Past what two sessions need, second arena and all, every screenshot is taken.
    if (limits[i] >= 200) {
      EXPECT_EQ(screenshots(runs[i]), 4) << runs[i].condition;
    }
  }
}

// Sessions that act as well as observe: input protection's threads and taps start and end
// around every action, the clipboard is borrowed and given back, and each of them may be what
// runs short. With background input on, and in the default configuration, which refuses a click
// but protects input around it all the same.
TEST(MemoryShortageTest, WhileSessionsActEachRequestIsAnsweredAtEveryLimit) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  struct Configuration {
    const char* name;
    std::map<std::string, std::string> environment;
    ActionPlan plan;
    rlim_t highest;
    rlim_t step;
  };
  // Past where the taps' threads start, every few MiB: each run acts for a second or so.
  const Configuration configurations[] = {
      {"background input", {{"DREVON_EXPERIMENTAL_INPUT", "1"}}, typePasteAndDrag(), 200, 4},
      {"default", {}, refusedClick(), 110, 2},
  };
  for (const Configuration& c : configurations) {
    SCOPED_TRACE(c.name);
    const LimitedRun ample = observeWithScreenshots(
        harness::ProgramOptions{.environment = c.environment}, "no limit", 2, acting(c.plan));
    std::vector<rlim_t> limits;
    for (rlim_t mib = 70; mib <= c.highest; mib += mib < 90 ? 2 : c.step) limits.push_back(mib);
    std::vector<LimitedRun> runs(limits.size());
    harness::runInParallel(limits.size(), 8, [&](std::size_t i) {
      runs[i] =
          observeWithScreenshots(harness::ProgramOptions{.environment = c.environment,
                                                         .limits = {{RLIMIT_AS, limits[i] * kMiB}}},
                                 std::to_string(limits[i]) + " MiB", 2, acting(c.plan));
    });
    for (const LimitedRun& run : runs) expectAnsweredAndEnded(run, &ample);
  }
}

TEST(MemoryShortageTest, FourSessionsScreenshotsFitIn256MiB) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  const LimitedRun run = observeUnderLimit(256, 4);
  expectAnsweredAndEnded(run);
  EXPECT_EQ(screenshots(run), 8) << testing::PrintToString(run.replies);
}

}  // namespace
}  // namespace drevon_e2e
