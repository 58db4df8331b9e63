// drevon whose memory runs out at a chosen allocation (ProgramOptions::failAllocations), which an
// address-space limit reaches only by chance: wherever in the run it runs out, each request is
// answered, a failure says memory ran out, and the service ends cleanly.

#include <cstdint>
#include <map>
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
std::vector<std::uint64_t> callsOver(const harness::AllocationCount& count,
                                     std::uint64_t evenSteps) {
  std::set<std::uint64_t> calls;
  const std::uint64_t first = count.beforeMain + 1;
  const std::uint64_t tenth = first + (count.all - first) / 10;
  for (double offset = 0; first + offset < tenth; offset = offset * 1.4 + 1) {
    calls.insert(first + static_cast<std::uint64_t>(offset));
  }
  for (std::uint64_t step = 0; step <= evenSteps; ++step) {
    calls.insert(tenth + (count.all - tenth) * step / evenSteps);
  }
  return {calls.begin(), calls.end()};
}

// The workload counted, and then with its memory running out from each of the calls over it, as
// many at a time as a share of a busy machine allows.
struct Sweep {
  LimitedRun counted;
  std::vector<LimitedRun> runs;
};
template <class More>
Sweep sweepFrom(harness::ProgramOptions options, std::uint64_t evenSteps, const More& more) {
  options.countAllocations = true;
  Sweep sweep{observeWithScreenshots(options, "counted", 2, more), {}};
  expectAnsweredAndEnded(sweep.counted);
  if (!sweep.counted.allocations) {
    ADD_FAILURE() << "the run's allocations were not counted";
    return sweep;
  }
  const std::vector<std::uint64_t> calls = callsOver(*sweep.counted.allocations, evenSteps);
  sweep.runs.resize(calls.size());
  harness::runInParallel(calls.size(), 8, [&](std::size_t i) {
    harness::ProgramOptions failing = options;
    failing.failAllocations = "from:" + std::to_string(calls[i]);
    sweep.runs[i] = observeWithScreenshots(failing, *failing.failAllocations, 2, more);
  });
  return sweep;
}

TEST(AllocationFaultTest, FromEveryAllocationOnEachRequestIsAnsweredAndTheServiceEndsCleanly) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  // Held clocks: a loaded machine's slowness never spends a time limit of drevon's (the opening's
  // admission has 100 ms), so that each run differs only in where its memory ran out.
  const Sweep sweep = sweepFrom(harness::ProgramOptions{.heldClocks = true}, 96, nothingMore);
  for (const LimitedRun& run : sweep.runs) {
    expectAnsweredAndEnded(run);
    // Each run's memory ran out in drevon's own code, not its libraries' constructors.
    ASSERT_TRUE(run.allocations) << run.condition;
    EXPECT_EQ(run.allocations->beforeMain, sweep.counted.allocations->beforeMain) << run.condition;
  }
}

// The same while two sessions act with background input on: the taps' threads, the protection's
// ending and the clipboard given back each meet memory that runs out somewhere. Fewer runs: each
// acts for a second or so.
TEST(AllocationFaultTest, WhileSessionsActFromEveryAllocationOnEachRequestIsAnswered) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  const Sweep sweep =
      sweepFrom(harness::ProgramOptions{.environment = {{"DREVON_EXPERIMENTAL_INPUT", "1"}}}, 16,
                acting(typePasteAndDrag()));
  for (const LimitedRun& run : sweep.runs) expectAnsweredAndEnded(run, &sweep.counted);
}

// Each thread's run loop is kept where glibc need not allocate for it: were it a thread_local with
// a destructor, glibc would end the process when the destructor's registration found no memory.
TEST(AllocationFaultTest, NoThreadNeedsGlibcToRegisterADestructor) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  const LimitedRun run = observeWithScreenshots(
      harness::ProgramOptions{.environment = {{"DREVON_EXPERIMENTAL_INPUT", "1"}},
                              .failAllocations = "caller:__cxa_thread_atexit_impl"},
      "no destructor registration", 2, acting(typePasteAndDrag()));
  expectAnsweredAndEnded(run);
  for (const auto& [id, reply] : run.replies) {
    if (id.starts_with("act-")) {
      EXPECT_FALSE(reply.contains("error")) << id << ": " << reply;
    }
  }
}

}  // namespace
}  // namespace drevon_e2e
