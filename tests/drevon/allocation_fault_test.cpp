// drevon whose memory runs out at a chosen allocation (ProgramOptions::failAllocations), which an
// address-space limit reaches only by chance: wherever in the run it runs out, each request is
// answered, a failure says memory ran out, and the service ends cleanly.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/limited_run.h"
#include "tests/harness/parallel_runs.h"

namespace drevon_e2e {
namespace {

// Calls over the run from drevon's own first one (before it, its libraries' constructors run out,
// which no code of drevon's can answer for): a factor apart over the first tenth, where its start
// sets up each thing in a few calls, then evenly to the end.
std::vector<std::uint64_t> callsOver(const harness::AllocationCount& count) {
  std::set<std::uint64_t> calls;
  const std::uint64_t first = count.beforeMain + 1;
  const std::uint64_t tenth = first + (count.all - first) / 10;
  for (double offset = 0; first + offset < tenth; offset = offset * 1.4 + 1) {
    calls.insert(first + static_cast<std::uint64_t>(offset));
  }
  constexpr std::uint64_t kEvenSteps = 96;
  for (std::uint64_t step = 0; step <= kEvenSteps; ++step) {
    calls.insert(tenth + (count.all - tenth) * step / kEvenSteps);
  }
  return {calls.begin(), calls.end()};
}

TEST(AllocationFaultTest, FromEveryAllocationOnEachRequestIsAnsweredAndTheServiceEndsCleanly) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  // Held clocks: a loaded machine's slowness never spends a time limit of drevon's (the opening's
  // admission has 100 ms), so that each run differs only in where its memory ran out.
  const LimitedRun counted = observeWithScreenshots(
      harness::ProgramOptions{.heldClocks = true, .countAllocations = true}, "counted", 2);
  expectAnsweredAndEnded(counted);
  ASSERT_TRUE(counted.allocations);
  const std::vector<std::uint64_t> calls = callsOver(*counted.allocations);
  std::vector<LimitedRun> runs(calls.size());
  harness::runInParallel(calls.size(), 8, [&](std::size_t i) {
    const std::string rule = "from:" + std::to_string(calls[i]);
    runs[i] = observeWithScreenshots(
        harness::ProgramOptions{
            .heldClocks = true, .failAllocations = rule, .countAllocations = true},
        rule, 2);
  });
  for (const LimitedRun& run : runs) {
    expectAnsweredAndEnded(run);
    // Each run's memory ran out in drevon's own code, not its libraries' constructors.
    ASSERT_TRUE(run.allocations) << run.condition;
    EXPECT_EQ(run.allocations->beforeMain, counted.allocations->beforeMain) << run.condition;
  }
}

}  // namespace
}  // namespace drevon_e2e
