// The harness's failing allocations (ProgramOptions::failAllocations and countAllocations), on a
// probe that allocates exactly what its arguments say: "from:N" spends memory from the Nth call
// on and gives back what is freed, "caller:" fails the named function's calls and no other, the
// count is every allocating call however the program ends, and a mistyped rule never runs.

#include <sys/wait.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/program.h"

namespace harness {
namespace {

struct ProbeRun {
  std::vector<std::string> lines;
  std::optional<int> status;
  std::string standardError;
  std::optional<AllocationCount> allocations;
};

ProbeRun runProbe(const std::vector<std::string>& steps,
                  std::optional<std::string> rule = std::nullopt) {
  Program probe(ProgramOptions{.binary = "allocation_probe",
                               .arguments = steps,
                               .control = false,
                               .failAllocations = std::move(rule),
                               .countAllocations = true});
  ProbeRun run;
  while (std::optional<std::string> line = probe.readLine()) run.lines.push_back(*line);
  run.status = probe.waitExit();
  run.standardError = probe.stderrText();
  run.allocations = probe.allocationCount();
  return run;
}

// How many allocating calls the probe makes before its first step: its libraries' before main,
// and one of its own start's.
std::uint64_t callsBeforeSteps() {
  const ProbeRun run = runProbe({});
  EXPECT_TRUE(run.allocations) << run.standardError;
  const AllocationCount count = run.allocations.value_or(AllocationCount{});
  EXPECT_EQ(count.all, count.beforeMain + 1);
  return count.all;
}

bool exitedWith(const ProbeRun& run, int status) {
  return run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == status;
}

const std::vector<std::string> kEveryKind{"malloc:1",   "calloc:1",         "realloc:1",
                                          "memalign:1", "posix_memalign:1", "aligned_alloc:64",
                                          "valloc:1",   "pvalloc:1"};

class FailingAllocationsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  }
};

TEST_F(FailingAllocationsTest, FromTheNthCallGrowthPastWhatWasHeldFailsAndFreedMemoryIsReused) {
  struct Case {
    std::uint64_t step;  // the step whose allocating call is the Nth, from 1
    std::vector<std::string> steps;
    std::vector<std::string> outcomes;
  };
  const std::vector<Case> cases{
      // Nothing fails before the Nth call, and from it on nothing more can be had.
      {4,
       {"malloc:1", "malloc:1", "malloc:1", "malloc:1", "malloc:1"},
       {"ok", "ok", "ok", "ENOMEM", "ENOMEM"}},
      // What is freed after the Nth call comes back, and no more than that.
      {2,
       {"malloc:4096", "malloc:16", "free", "malloc:4000", "malloc:4000", "free", "malloc:4000"},
       {"ok", "ENOMEM", "ok", "ok", "ENOMEM", "ok", "ok"}},
      // A block shrinks, and grows within what it held, but not past it.
      {2, {"malloc:100", "resize:50", "resize:100000", "resize:100"}, {"ok", "ok", "ENOMEM", "ok"}},
      // Every kind of allocation fails, posix_memalign by its answer.
      {1, kEveryKind, std::vector<std::string>(kEveryKind.size(), "ENOMEM")},
  };
  const std::uint64_t before = callsBeforeSteps();
  for (const Case& c : cases) {
    const std::string rule = "from:" + std::to_string(before + c.step);
    SCOPED_TRACE(rule + " " + testing::PrintToString(c.steps));
    const ProbeRun run = runProbe(c.steps, rule);
    EXPECT_TRUE(exitedWith(run, 0)) << run.standardError;
    EXPECT_EQ(run.lines, c.outcomes);
  }
  // Past the run's last call nothing fails, and without a rule every kind is had.
  EXPECT_EQ(runProbe(kEveryKind, "from:" + std::to_string(before + kEveryKind.size() + 1)).lines,
            std::vector<std::string>(kEveryKind.size(), "ok"));
  EXPECT_EQ(runProbe(kEveryKind).lines, std::vector<std::string>(kEveryKind.size(), "ok"));
}

TEST_F(FailingAllocationsTest, CallerFailsTheNamedFunctionsCallsAndNoOthers) {
  std::vector<std::string> steps = kEveryKind;
  steps.insert(steps.begin() + 2, "elsewhere:1");
  steps.insert(steps.end(), {"resize:2", "thread_local", "elsewhere:1"});
  // Each kind from kivProbeAllocate; the resize grows the block kept last, made elsewhere.
  std::vector<std::string> here(kEveryKind.size(), "ENOMEM");
  here.insert(here.begin() + 2, "ok");
  here.insert(here.end(), {"ENOMEM", "ok", "ok"});
  std::vector<std::string> elsewhere(kEveryKind.size(), "ok");
  elsewhere.insert(elsewhere.begin() + 2, "ENOMEM");
  elsewhere.insert(elsewhere.end(), {"ok", "ok", "ENOMEM"});
  for (const auto& [rule, outcomes] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"caller:kivProbeAllocate", here},
           {"caller:kivProbeAllocateElsewhere", elsewhere},
           {"caller:malloc", std::vector<std::string>(steps.size(), "ok")}}) {
    SCOPED_TRACE(rule);
    const ProbeRun run = runProbe(steps, rule);
    EXPECT_TRUE(exitedWith(run, 0)) << run.standardError;
    EXPECT_EQ(run.lines, outcomes);
  }
}

TEST_F(FailingAllocationsTest, WithinFailsWhatTheNamedFunctionCallsAndSpendsTheProgramsReserve) {
  struct Case {
    std::string rule;
    std::vector<std::string> steps;
    std::vector<std::string> outcomes;
    std::uint64_t failed;
  };
  const std::vector<Case> cases{
      // Its callee's calls fail, which caller: does not reach, and nothing outside it.
      {"within:kivProbeNested",
       {"nested:1", "malloc:1", "nested:8", "elsewhere:1"},
       {"ENOMEM", "ok", "ENOMEM", "ok"},
       2},
      {"caller:kivProbeNested", {"nested:1", "malloc:1"}, {"ok", "ok"}, 0},
      // The first N, then none.
      {"within:2:kivProbeNested",
       {"nested:1", "nested:1", "nested:1"},
       {"ENOMEM", "ENOMEM", "ok"},
       2},
      // The probe's reserve serves what malloc refuses its operator new...
      {"caller:_ZnwmRKSt9nothrow_t",
       {"new:1", "new:1", "new:1", "new:1", "new:1"},
       {"ok", "ok", "ok", "ok", "ENOMEM"},
       5},
      // ...and is spent before the first call that fails within a function.
      {"within:kivProbeNew", {"new:1", "new:1", "malloc:1"}, {"ENOMEM", "ENOMEM", "ok"}, 2},
      // Its one turn taken, malloc serves again.
      {"within:1:kivProbeNew", {"new:1", "new:1"}, {"ENOMEM", "ok"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule + " " + testing::PrintToString(c.steps));
    const ProbeRun run = runProbe(c.steps, c.rule);
    EXPECT_TRUE(exitedWith(run, 0)) << run.standardError;
    EXPECT_EQ(run.lines, c.outcomes);
    ASSERT_TRUE(run.allocations);
    EXPECT_EQ(run.allocations->failed, c.failed);
  }
}

TEST_F(FailingAllocationsTest, WithinAFunctionThatIsNotThereEndsTheProgramWithStatus2AndItsLine) {
  const ProbeRun run = runProbe({"malloc:1"}, "within:3:kivProbeNowhere");
  EXPECT_TRUE(exitedWith(run, 2));
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(run.standardError,
            "failing_allocations: KIV_FAIL_ALLOCATIONS=\"within:3:kivProbeNowhere\" names no "
            "function of the program\n");
}

TEST_F(FailingAllocationsTest, CallerReachesGlibcsOwnCalls) {
  // The first use of a thread-local object with a destructor registers it with glibc, which
  // allocates there and ends the process when it cannot.
  const ProbeRun run = runProbe({"malloc:1", "thread_local"}, "caller:__cxa_thread_atexit_impl");
  ASSERT_TRUE(run.status);
  EXPECT_TRUE(WIFSIGNALED(*run.status) && WTERMSIG(*run.status) == SIGABRT) << *run.status;
  EXPECT_EQ(run.lines, std::vector<std::string>{"ok"});
  EXPECT_EQ(run.standardError,
            "Fatal glibc error: failed to register TLS destructor: out of memory\n");
}

TEST_F(FailingAllocationsTest, TheCountIsEveryAllocatingCallHoweverTheProgramEnds) {
  const std::uint64_t before = callsBeforeSteps();
  // free is not one; a resize is. The probe ends with _exit.
  const ProbeRun counted = runProbe({"malloc:1", "calloc:8", "free", "resize:5000", "elsewhere:3"});
  ASSERT_TRUE(counted.allocations);
  EXPECT_EQ(counted.allocations->all, before + 4);
  EXPECT_EQ(counted.allocations->beforeMain, before - 1);
  // Ended by a signal: the two calls before the abort are there, glibc's own included.
  const ProbeRun aborted =
      runProbe({"malloc:1", "thread_local"}, "caller:__cxa_thread_atexit_impl");
  ASSERT_TRUE(aborted.allocations);
  EXPECT_EQ(aborted.allocations->all, before + 2);
}

TEST_F(FailingAllocationsTest, AnyOtherRuleEndsTheProgramWithStatus2AndItsLine) {
  for (const std::string rule :
       {"", "from:", "from:0", "from:12x", "from:-1", "from 5", "from:99999999999999999999",
        "caller:", "Caller:malloc", "within:", "within:0:kivProbeNested", "within:2",
        "within:2:", "within:x:kivProbeNested", "within:kivProbeNested:2", "never"}) {
    SCOPED_TRACE(rule);
    const ProbeRun run = runProbe({"malloc:1"}, rule);
    EXPECT_TRUE(exitedWith(run, 2));
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.standardError, "failing_allocations: KIV_FAIL_ALLOCATIONS=\"" + rule +
                                     "\" is neither from:N (N from 1 on), caller:SYMBOL nor "
                                     "within:[N:]SYMBOL\n");
  }
}

}  // namespace
}  // namespace harness
