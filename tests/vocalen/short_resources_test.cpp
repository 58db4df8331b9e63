// "transcribe" when the system gives the program no more memory or descriptors: one error line of
// the program's own failure, never a crash or the input blamed.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "tests/harness/parallel_runs.h"
#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

std::vector<std::string> transcribeWeather() {
  return {"transcribe", "--input", weatherRecording(), "--locale", "en_US"};
}

const std::string kMemoryRanOut =
    errorLine("unavailable", "Memory ran out before the request could finish.");
const std::string kNoThread =
    errorLine("unavailable", "cannot start a thread: Resource temporarily unavailable");

// One run of the weather recording on each engine under the limit.
struct Engine {
  std::string name;
  std::string os;
  std::string outOfMemory;  // the line when memory runs out in the decoder
  std::string api;
};
void PrintTo(const Engine& engine, std::ostream* os) { *os << engine.name; }
const std::vector<Engine> kEngines{
    {"recognizer", "14.5", errorLine("unavailable", "Recognition ran out of memory."), "sfSpeech"},
    {"analyzer", "26.0", kMemoryRanOut, "speechTranscriber"}};

Finished runLimited(const std::string& os, const std::string& assets, int resource, rlim_t limit) {
  harness::ProgramOptions options = vocalen(transcribeWeather(), onSystem(os), assets);
  options.limits[resource] = limit;
  // Each thread's stack is reserved out of the address space: kept small, however many threads
  // a loaded machine has the runtime start, memory runs out in the decoder and not in starting
  // one of them.
  if (resource == RLIMIT_AS) options.limits[RLIMIT_STACK] = 1 << 20;
  // Every descriptor from 3 up to the limit is the program's, whatever the test inherited there.
  if (resource == RLIMIT_NOFILE) options.descriptor3 = harness::Descriptor3::closed;
  harness::Program program(options);
  return readToEnd(program);
}

TEST(ShortResourcesTest, MemoryRunningOutInTheDecoderIsOneErrorLine) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  TemporaryDirectory assets;
  installModel(assets.path());
  // Room for the program and not for the model, which runs out at different places in it.
  for (const rlim_t megabytes : {rlim_t{96}, rlim_t{160}}) {
    for (const Engine& engine : kEngines) {
      SCOPED_TRACE(engine.name + " " + std::to_string(megabytes) + " MiB");
      const Finished finished = runLimited(engine.os, assets.path(), RLIMIT_AS, megabytes << 20);
      EXPECT_EQ(finished.lines, std::vector<std::string>{engine.outOfMemory})
          << finished.standardError;
      EXPECT_EQ(finished.exitStatus, 1) << finished.standardError;
    }
  }
}

// The transcription under each address-space limit (MiB), as many programs at a time as a share
// of a busy machine allows, in the order given.
std::vector<Finished> transcribeUnder(const Engine& engine, const std::string& assets,
                                      const std::vector<rlim_t>& megabytes) {
  std::vector<Finished> runs(megabytes.size());
  harness::runInParallel(megabytes.size(), 8, [&](std::size_t at) {
    harness::ProgramOptions options = vocalen(transcribeWeather(), onSystem(engine.os), assets);
    options.limits[RLIMIT_AS] = megabytes[at] << 20;
    harness::Program program(options);
    runs[at] = readToEnd(program);
  });
  return runs;
}

// A transcription that ran short of memory, or not: exactly one line, its result or a line for
// what ran short, with the status that goes with it.
void expectOneLine(const Finished& run, const Engine& engine, const std::string& result) {
  ASSERT_EQ(run.lines.size(), 1u) << run.standardError;
  const std::string& line = run.lines.front();
  EXPECT_TRUE(line == result || line == engine.outOfMemory || line == kMemoryRanOut ||
              line == kNoThread)
      << line << "\n"
      << run.standardError;
  EXPECT_EQ(run.exitStatus, line == result ? 0 : 1) << run.standardError;
}

class AddressSpaceSweepTest : public ::testing::TestWithParam<Engine> {};

// From here on up the transcription succeeds on either engine: a margin above the least it needs
// (about 174 MiB, measured on the release build).
constexpr rlim_t kTranscribesFromMiB = 190;

// Every other MiB, from just above what loading the program takes to past where the
// transcription succeeds under every limit: memory runs out at another place under each (the model,
// a library's own allocation, a thread, the lines themselves), and the host still gets exactly one
// line, with the status that goes with it. What a limit allows, every larger one allows too: where
// a second malloc arena's 64 MiB of address space was reserved in some runs and not others, the
// transcription could fail anywhere up to about 240 MiB.
TEST_P(AddressSpaceSweepTest, UnderEveryLimitTheHostGetsExactlyOneLine) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  const Engine& engine = GetParam();
  TemporaryDirectory assets;
  installModel(assets.path());
  std::vector<rlim_t> megabytes;
  for (rlim_t limit = 64; limit <= 260; limit += 2) megabytes.push_back(limit);
  const std::vector<Finished> runs = transcribeUnder(engine, assets.path(), megabytes);
  const std::string result = resultLine(engine.api, "en-US", "The weather is nice today.");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(std::to_string(megabytes[i]) + " MiB");
    const Finished& run = runs[i];
    expectOneLine(run, engine, result);
    if (megabytes[i] >= kTranscribesFromMiB && run.lines.size() == 1) {
      EXPECT_EQ(run.lines.front(), result) << run.standardError;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, AddressSpaceSweepTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param.name; });

// A run whose memory runs out as the rule says (none: it is only counted), and how many allocating
// calls it made.
struct FailingRun {
  Finished finished;
  std::optional<harness::AllocationCount> allocations;
};
FailingRun runFailing(harness::ProgramOptions options, std::optional<std::string> rule) {
  options.failAllocations = std::move(rule);
  options.countAllocations = true;
  harness::Program program(options);
  FailingRun run{readToEnd(program), {}};
  run.allocations = program.allocationCount();
  return run;
}

// The allocating calls of a run to make its memory run out from: from the program's own first one
// (before it, its libraries' constructors run out, which no code of the program's can answer
// for), a factor apart from either end, where it sets up and where it answers, each in a few
// calls, and evenly between.
std::vector<std::uint64_t> callsFromEitherEnd(const harness::AllocationCount& count) {
  std::set<std::uint64_t> calls;
  const std::uint64_t first = count.beforeMain + 1;
  for (double offset = 0; first + offset < count.all; offset = offset * 2 + 1) {
    calls.insert(first + static_cast<std::uint64_t>(offset));
    calls.insert(count.all - static_cast<std::uint64_t>(offset));
  }
  constexpr std::uint64_t kEvenSteps = 16;
  for (std::uint64_t step = 1; step < kEvenSteps; ++step) {
    calls.insert(first + (count.all - first) * step / kEvenSteps);
  }
  return {calls.begin(), calls.end()};
}

struct Sweep {
  Finished counted;                 // the run with nothing taken away
  std::vector<std::string> traces;  // "from:N" of each run below
  std::vector<Finished> runs;
};

// The run, counted, and then with its memory running out from each of the calls above, as many
// at a time as a share of a busy machine allows.
Sweep sweepAllocations(const harness::ProgramOptions& options) {
  Sweep sweep;
  const FailingRun counted = runFailing(options, std::nullopt);
  sweep.counted = counted.finished;
  if (!counted.allocations) {
    ADD_FAILURE() << "the run's allocations were not counted";
    return sweep;
  }
  for (const std::uint64_t call : callsFromEitherEnd(*counted.allocations)) {
    sweep.traces.push_back("from:" + std::to_string(call));
  }
  sweep.runs.resize(sweep.traces.size());
  harness::runInParallel(sweep.runs.size(), 8, [&](std::size_t i) {
    sweep.runs[i] = runFailing(options, sweep.traces[i]).finished;
  });
  return sweep;
}

class AllocationSweepTest : public ::testing::TestWithParam<Engine> {};

// Memory running out from each place of a transcription on (ProgramOptions::failAllocations),
// which an address-space limit reaches only by chance: the host gets exactly one line, with the
// status that goes with it.
TEST_P(AllocationSweepTest, FromEveryAllocationOnTheHostGetsExactlyOneLine) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  const Engine& engine = GetParam();
  TemporaryDirectory assets;
  installModel(assets.path());
  const Sweep sweep =
      sweepAllocations(vocalen(transcribeWeather(), onSystem(engine.os), assets.path()));
  const std::string result = resultLine(engine.api, "en-US", "The weather is nice today.");
  EXPECT_EQ(sweep.counted.lines, std::vector<std::string>{result}) << sweep.counted.standardError;
  for (std::size_t i = 0; i < sweep.runs.size(); ++i) {
    SCOPED_TRACE(sweep.traces[i]);
    const Finished& run = sweep.runs[i];
    expectOneLine(run, engine, result);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, AllocationSweepTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param.name; });

// Wherever memory runs out, a request the program refuses is refused in its own words: what the
// answer needs the reserve serves when malloc gives nothing more. Only the threads the program
// starts with, which glibc allocates for, can end it before.
TEST(ShortResourcesTest, WhereverMemoryRunsOutARefusalIsInItsOwnWords) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  const std::string refusal = errorLine("badInput", "--input must be an absolute path.");
  const Sweep sweep = sweepAllocations(
      vocalen({"transcribe", "--input", "recording.wav", "--locale", "en_US"}, {}, "/nonexistent"));
  EXPECT_EQ(sweep.counted.lines, std::vector<std::string>{refusal});
  for (std::size_t i = 0; i < sweep.runs.size(); ++i) {
    SCOPED_TRACE(sweep.traces[i]);
    const Finished& run = sweep.runs[i];
    EXPECT_TRUE(run.lines == std::vector<std::string>{refusal} ||
                run.lines == std::vector<std::string>{kNoThread})
        << ::testing::PrintToString(run.lines) << "\n"
        << run.standardError;
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
  }
}

// An argument longer than the reserve serves, copied in main where no work catches what runs out:
// a std::bad_alloc that escapes everything is the one line that memory ran out (the terminate
// handler's), never an end without a line.
TEST(ShortResourcesTest, MemoryRunningOutOutsideAnyWorkIsStillTheOneLine) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  const std::string refusal = errorLine("badInput", "--input must be an absolute path.");
  const std::string longPath = std::string(100000, 'a') + ".wav";
  const Sweep sweep = sweepAllocations(
      vocalen({"transcribe", "--input", longPath, "--locale", "en_US"}, {}, "/nonexistent"));
  EXPECT_EQ(sweep.counted.lines, std::vector<std::string>{refusal});
  bool copyRanOut = false;
  for (std::size_t i = 0; i < sweep.runs.size(); ++i) {
    SCOPED_TRACE(sweep.traces[i]);
    const Finished& run = sweep.runs[i];
    ASSERT_EQ(run.lines.size(), 1u) << run.standardError;
    const std::string& line = run.lines.front();
    copyRanOut = copyRanOut || line == kMemoryRanOut;
    EXPECT_TRUE(line == refusal || line == kNoThread || line == kMemoryRanOut) << line << "\n"
                                                                               << run.standardError;
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
  }
  EXPECT_TRUE(copyRanOut) << "memory never ran out in copying the argument";
}

TEST(ShortResourcesTest, DescriptorsRunningOutAreTheProgramsFailureNotBadInput) {
  if (harness::sanitizerNeeds(RLIMIT_NOFILE)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  TemporaryDirectory assets;
  installModel(assets.path());
  // From too few to open the recording on to too few for the model's store.
  for (const rlim_t descriptors : {rlim_t{5}, rlim_t{6}, rlim_t{7}, rlim_t{8}}) {
    for (const Engine& engine : kEngines) {
      SCOPED_TRACE(engine.name + " " + std::to_string(descriptors) + " descriptors");
      const Finished finished = runLimited(engine.os, assets.path(), RLIMIT_NOFILE, descriptors);
      ASSERT_EQ(finished.lines.size(), 1u) << finished.standardError;
      const Json line = Json::parse(finished.lines.front());
      if (line["type"] == "result") continue;  // enough for this engine
      EXPECT_EQ(line["code"], "unavailable") << line;
      EXPECT_NE(line["message"].get<std::string>().find(
                    "the program ran out of file descriptors (Too many open files)."),
                std::string::npos)
          << line;
      EXPECT_EQ(finished.exitStatus, 1);
    }
  }
  // The fewest: the recording itself cannot be opened.
  const Finished fewest = runLimited("26.0", assets.path(), RLIMIT_NOFILE, 5);
  EXPECT_EQ(fewest.lines, std::vector<std::string>{errorLine(
                              "unavailable", "Could not read audio from " + weatherRecording() +
                                                 ": the program ran out of file descriptors (Too "
                                                 "many open files).")});
}

}  // namespace
}  // namespace vocalen_e2e
