// drevon's resident memory over a long run, on the simulated desktop: the growth of the real
// program's RSS over 200 open / observe-with-screenshot / close cycles on the default scenario,
// and while the interaction history observes a window of 192 elements with no input.
//
// Flags, before Google Benchmark's own:
//   --drevon=PATH          the program to measure (default: this build's), e.g. an older build's
//   --observe_seconds=S    how long the history observes (default 30; 300 for five minutes),
//                          or until the program has grown by 1 GiB since it began to observe
//   --observe_real         the program's clocks follow real time for those seconds, so the history
//                          steps at its own pace; without it they are held and moved one capture
//                          interval at a time, each step run to its end before the next
//   --warmup_seconds=S     observed before the starting point (default 3)
//   --record_limit=N       the desktop's record bound while observing (default 10000, which the
//                          first step fills: the record is the stand-in's memory, not drevon's);
//                          "default" for the desktop's own (500000, some 40 MB of its own)

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>  // the end-to-end helpers report through it

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/notes_editor_scenario.h"
#include "tests/drevon/history_policies.h"
#include "tests/harness/program.h"

namespace {

using harness::Json;
using harness::Program;
using harness::ProgramOptions;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kCycles = 200;
constexpr double kCaptureInterval = 0.15;
constexpr double kGrowthLimit = 1024 * kMiB;

std::string drevonBinary = KIV_BIN_DIR "/drevon";
double observeSeconds = 30;
double warmupSeconds = 3;
bool observeReal = false;
std::string recordLimit = "10000";  // empty: the desktop's default

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "drevon_memory_bench: %s\n", what.c_str());
  std::exit(1);
}

// Resident set size of a process, in bytes.
double residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024;
  }
  fatal("no VmRSS for pid " + std::to_string(pid));
}

// The reply to one request on that thread, which must be a result.
Json call(Program& drevon, const std::string& id, const Json& request,
          const std::string& thread = "bench") {
  drevon.writeLine(harness::requestLine(id, thread, request));
  const Json reply = Json::parse(drevon.readLine(30).value_or("null"), nullptr, false);
  if (!reply.is_object() || !reply["response"].contains("result")) {
    fatal("no result for " + request.dump() + ": " + reply.dump());
  }
  return reply["response"]["result"];
}

void cycle(Program& drevon, int n) {
  const std::string tag = std::to_string(n);
  const Json notes{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};
  const Json opened =
      call(drevon, "open-" + tag, Json{{"method", "session.open"}, {"target", notes}});
  const std::string session = opened.value("sessionId", "");
  const Json observed =
      call(drevon, "observe-" + tag,
           Json{{"method", "session.observe"}, {"sessionId", session}, {"screenshot", true}});
  if (!observed.contains("screenshot")) fatal("no screenshot in " + observed.dump());
  call(drevon, "close-" + tag, Json{{"method", "session.close"}, {"sessionId", session}});
}

void BM_ScreenshotCycles(benchmark::State& state) {
  for (auto _ : state) {
    Program drevon(ProgramOptions{.binary = drevonBinary});
    const double start = residentBytes(drevon.pid());
    cycle(drevon, 0);
    const double first = residentBytes(drevon.pid());
    double peak = first;
    const auto began = std::chrono::steady_clock::now();
    for (int n = 1; n < kCycles; ++n) {
      cycle(drevon, n);
      peak = std::max(peak, residentBytes(drevon.pid()));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double last = residentBytes(drevon.pid());
    state.counters["start_MiB"] = start / kMiB;
    state.counters["first_MiB"] = first / kMiB;
    state.counters["last_MiB"] = last / kMiB;
    state.counters["peak_MiB"] = peak / kMiB;
    state.counters["growth_MiB"] = (last - first) / kMiB;
    state.counters["ms_per_cycle"] = seconds * 1000 / (kCycles - 1);
    drevon.closeStdin();
    drevon.waitExit(30);
  }
}
BENCHMARK(BM_ScreenshotCycles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Reads what the history wrote to descriptor 3, so that its writer never waits on the pipe.
void drain(Program& drevon) {
  while (drevon.readLineFd3(0)) {
  }
}

// Until the program has made no platform call for a moment: the step under way has ended.
void settle(Program& drevon) {
  std::int64_t calls = drevon.logSize();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drain(drevon);
    const std::int64_t now = drevon.logSize();
    if (now == calls) return;
    calls = now;
  }
}

void BM_Observe192(benchmark::State& state) {
  for (auto _ : state) {
    ProgramOptions options{.binary = drevonBinary};
    options.scenario = bench::notesEditorScenario(192);
    options.descriptor3 = harness::Descriptor3::pipe;
    options.environment = {{"DREVON_ACTIVITY_FD", "3"}};
    if (!recordLimit.empty()) options.environment["SIMDESK_RECORD_LIMIT"] = recordLimit;
    Program drevon(options);
    if (!observeReal) drevon.holdClocks();
    call(drevon, "observe",
         Json{{"method", "activity.observe"},
              {"epoch", "e1"},
              {"settings", drevon_e2e::observingSettings()}},
         "desktop:recorder");
    // The run ends early once the program has grown by the limit since it started observing, so
    // that a growth of megabytes a step cannot exhaust a shared machine.
    const double start = residentBytes(drevon.pid());
    const auto withinLimit = [&] { return residentBytes(drevon.pid()) - start < kGrowthLimit; };
    // The starting point past the program's one-time set-up and the record's filling to its
    // bound: the first step and the warm-up after it.
    if (observeReal) {
      std::this_thread::sleep_for(std::chrono::duration<double>(1 + warmupSeconds));
      drain(drevon);
    } else {
      const long warmup = 1 + std::lround(warmupSeconds / kCaptureInterval);
      for (long i = 0; i < warmup && withinLimit(); ++i) {
        drevon.advance(kCaptureInterval);
        settle(drevon);
      }
    }
    const double first = residentBytes(drevon.pid());
    const auto began = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    // Simulated seconds observed.
    const long stepsWanted = std::lround(observeSeconds / kCaptureInterval);
    double observed = 0;
    long steps = 0;
    while ((observeReal ? observed < observeSeconds : steps < stepsWanted) && withinLimit()) {
      if (observeReal) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drain(drevon);
        observed = elapsed();
      } else {
        drevon.advance(kCaptureInterval);
        settle(drevon);
        observed = static_cast<double>(++steps) * kCaptureInterval;
      }
    }
    const double seconds = elapsed();
    const double last = residentBytes(drevon.pid());
    state.counters["observed_s"] = observed;
    state.counters["first_MiB"] = first / kMiB;
    state.counters["last_MiB"] = last / kMiB;
    state.counters["growth_MiB"] = (last - first) / kMiB;
    state.counters["MiB_per_minute"] = (last - first) / kMiB / observed * 60;
    state.counters["record_entries"] = static_cast<double>(drevon.logSize());
    if (steps > 0) state.counters["ms_per_step"] = seconds * 1000 / steps;
    state.SetLabel(recordLimit.empty() ? "record limit: the desktop's default"
                                       : "record limit " + recordLimit);
    drevon.closeStdin();
    drevon.waitExit(30);
  }
}
BENCHMARK(BM_Observe192)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--drevon=")) {
      drevonBinary = std::string(arg.substr(9));
    } else if (arg.starts_with("--observe_seconds=")) {
      observeSeconds = std::stod(std::string(arg.substr(18)));
    } else if (arg.starts_with("--warmup_seconds=")) {
      warmupSeconds = std::stod(std::string(arg.substr(17)));
    } else if (arg.starts_with("--record_limit=")) {
      recordLimit = std::string(arg.substr(15));
      if (recordLimit == "default") recordLimit.clear();
    } else if (arg == "--observe_real") {
      observeReal = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
