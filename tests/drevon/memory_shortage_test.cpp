// drevon under an address-space limit, as a host may start it: whatever runs out of memory fails
// its one request with an error that says so and the service goes on, at every limit; the
// screenshots of four sessions fit in a budget that does not grow with the machine's cores; and
// what a limit allows, every larger one allows too.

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
// From here on up every screenshot of up to four sessions is taken: a dozen MiB above the least
// that two or four need (about 116 MiB, measured on the release build).
constexpr rlim_t kEveryScreenshotFromMiB = 130;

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
    if (limits[i] >= kEveryScreenshotFromMiB) {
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

// Up to well past where a second malloc arena, whose 64 MiB of address space some runs reserved
// and others not, used to take screenshots away (up to about 180 MiB), at every other MiB, two
// runs at each, as when the threads allocate differs from run to run.
TEST(MemoryShortageTest, FromWhereFourSessionsScreenshotsFitEveryLargerLimitTakesThemAll) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  std::vector<rlim_t> limits;
  for (rlim_t mib = kEveryScreenshotFromMiB; mib <= 200; mib += 2)
    limits.insert(limits.end(), 2, mib);
  std::vector<LimitedRun> runs(limits.size());
  harness::runInParallel(limits.size(), 8,
                         [&](std::size_t i) { runs[i] = observeUnderLimit(limits[i], 4); });
  for (const LimitedRun& run : runs) {
    expectAnsweredAndEnded(run);
    EXPECT_EQ(screenshots(run), 8) << run.condition << "\n" << run.standardError;
  }
}

}  // namespace
}  // namespace drevon_e2e
