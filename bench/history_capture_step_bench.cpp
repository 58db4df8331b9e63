// The interaction history's capture step on an editor window of 5, 50 and 192 elements (the
// window, then text fields and static texts in turn), and drevon's processor share while it
// observes such a window with no input.
//
// BM_CaptureStep: one step at a time in this process, on held clocks, so that no timer runs a
// step of its own and no budget ends however long a step takes; the window is bound and its
// first snapshot sent before the timing starts. The step runs on the capture lane, so its time
// is real time; "cpu_ms" is the whole process's processor time per step. The other counters
// come from the desktop's record of one more step: accessibility calls (the time-outs set on
// elements counted apart) and admission tests, in all and per element. With
// HISTORY_STEP_CALLS=1 that step's whole record is printed by call and attribute, per element.
//
// BM_ObservingCpu: the real drevon on real clocks observing such a window for 10 s of real
// time; "cores" is its processor time over that time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/notes_editor_scenario.h"
#include "drevon/history/interaction_history_probe.h"
#include "platform/platform.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/world/world.h"
#include "tests/drevon/history_policies.h"

extern char** environ;

namespace {

using platform::sim::Json;
using platform::sim::World;

using bench::kNotes;

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "history_capture_step_bench: %s\n", what.c_str());
  std::exit(1);
}

std::int64_t recordSize() {
  return World::shared().execute({{"op", "log"}, {"since", 1LL << 60}})["next"].get<std::int64_t>();
}

// The calls that message an accessibility element, but for setting its messaging time-out.
bool accessibilityCall(const std::string& call) {
  static const std::set<std::string> calls{"copyAttributeValue",     "copyMultipleAttributeValues",
                                           "getAttributeValueCount", "copyAttributeValues",
                                           "copyActionNames",        "isAttributeSettable",
                                           "setAttributeValue",      "performAction"};
  return calls.count(call) > 0;
}

// A coordinator of its own observing the editor window on held clocks, its records written to a
// pipe nobody reads (held clocks never drain it: the first snapshot stays in flight, as an
// unchanged one would send nothing).
class HeldObservation {
 public:
  explicit HeldObservation(int elements) : elements_(elements) {
    World::shared().load(bench::notesEditorScenario(elements));
    platform::sim::holdClocks(true);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fatal("no pipe");
    // The read end out of the way first: made on a free descriptor 3, it would be replaced.
    reader_ = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    if (::dup2(fds[1], 3) != 3) fatal("no descriptor 3");
    if (fds[1] != 3) ::close(fds[1]);
    ::setenv("DREVON_ACTIVITY_FD", "3", 1);
    history_ = drevon::InteractionHistoryProbe::make();
    const common::Json answer = history_->configure("bench", drevon_e2e::observingSettings());
    if (answer.value("observing", false) != true) fatal("not observing: " + answer.dump());
    lease_ = drevon::InteractionHistoryProbe::lease(*history_);
    for (int i = 0; i < 3; ++i) step();
  }

  ~HeldObservation() {
    history_->shutdown();
    history_.reset();
    ::close(reader_);
    platform::sim::holdClocks(false);
  }

  void step() { drevon::InteractionHistoryProbe::step(*history_, lease_); }

  // One step's record, counted.
  void count(benchmark::State& state) {
    const std::int64_t since = recordSize();
    step();
    const Json log = World::shared().execute({{"op", "log"}, {"since", since}});
    std::int64_t calls = 0;
    std::int64_t timeouts = 0;
    std::int64_t admissions = 0;
    std::map<std::string, std::int64_t> reads;
    for (const Json& entry : log["entries"]) {
      const std::string call = entry.value("call", "");
      if (call == "processBsdInfo" && entry.value("pid", 0) == kNotes) ++admissions;
      if (call == "setMessagingTimeout") ++timeouts;
      reads[call + " " + entry.value("attribute", "")] += 1;
      if (accessibilityCall(call)) ++calls;
    }
    const double perElement = 1.0 / elements_;
    state.counters["ax_calls"] = static_cast<double>(calls);
    state.counters["ax_per_element"] = static_cast<double>(calls) * perElement;
    state.counters["timeouts_set"] = static_cast<double>(timeouts);
    state.counters["admissions"] = static_cast<double>(admissions);
    state.counters["admissions_per_element"] = static_cast<double>(admissions) * perElement;
    const char* print = std::getenv("HISTORY_STEP_CALLS");
    if (print == nullptr || std::strcmp(print, "1") != 0) return;
    // Once per window: the benchmark runs again while it finds its number of iterations.
    static std::set<int> printed;
    if (!printed.insert(elements_).second) return;
    std::fprintf(stderr,
                 "%d elements: %lld accessibility calls (and %lld time-outs set), %lld admission "
                 "tests\n",
                 elements_, static_cast<long long>(calls), static_cast<long long>(timeouts),
                 static_cast<long long>(admissions));
    for (const auto& [read, n] : reads) {
      std::fprintf(stderr, "  %-70s %6lld  %6.2f per element\n", read.c_str(),
                   static_cast<long long>(n), static_cast<double>(n) * perElement);
    }
  }

 private:
  int elements_;
  int reader_ = -1;
  std::unique_ptr<drevon::InteractionHistory> history_;
  std::shared_ptr<drevon::HistoryLease> lease_;
};

// The processor time of this process so far: the steps' own, on a loaded machine steadier than
// their real time.
double processSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_CaptureStep(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  HeldObservation observation(elements);
  const double before = processSeconds();
  for (auto _ : state) observation.step();
  state.counters["cpu_ms"] =
      (processSeconds() - before) * 1e3 / static_cast<double>(state.iterations());
  observation.count(state);
}
BENCHMARK(BM_CaptureStep)->Arg(5)->Arg(50)->Arg(192)->UseRealTime()->Unit(benchmark::kMillisecond);

// The processor time of pid so far, in seconds (user and system, from /proc).
double processorSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) fatal("no /proc stat for drevon");
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The real drevon observing on real clocks; its records and replies are read and dropped.
class ObservingProgram {
 public:
  explicit ObservingProgram(int elements) {
    char pattern[] = "/tmp/hcs-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    const std::string scenario = directory_ + "/scenario.json";
    std::ofstream(scenario) << bench::notesEditorScenario(elements).dump();
    int input[2];
    int output[2];
    int records[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(records, O_CLOEXEC) != 0) {
      fatal("no pipes");
    }
    std::vector<std::string> env{"SIMDESK_SCENARIO=" + scenario, "DREVON_ACTIVITY_FD=3"};
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "SIMDESK_", 8) != 0 && std::strncmp(*e, "DREVON_", 7) != 0) {
        env.emplace_back(*e);
      }
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string binary = std::string(KIV_BIN_DIR) + "/drevon";
    std::vector<char*> argv{const_cast<char*>(binary.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, records[1], 3);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      fatal("cannot start " + binary);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(records[1]);
    input_ = input[1];
    output_ = output[0];
    records_ = records[0];
    drain_ = std::thread([this] { drain(); });

    const std::string line = Json{{"id", "o"},
                                  {"threadId", "desktop:recorder"},
                                  {"request",
                                   {{"method", "activity.observe"},
                                    {"epoch", "e1"},
                                    {"settings", drevon_e2e::observingSettings()}}}}
                                 .dump() +
                             "\n";
    if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      fatal("request write failed");
    }
  }

  ~ObservingProgram() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(input_);
    drain_.join();
    ::close(output_);
    ::close(records_);
    std::filesystem::remove_all(directory_);
  }

  pid_t pid() const { return pid_; }

  // Whether drevon answered that it observes and reported "observing".
  bool observing() const { return observing_.load(); }

 private:
  void drain() {
    std::string replies;
    std::string frames;
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{output_, POLLIN, 0}, {records_, POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0) return;
      bool open = false;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) {
          open = true;
          continue;
        }
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        open = true;
        (i == 0 ? replies : frames).append(buffer, static_cast<std::size_t>(n));
      }
      if (frames.find("\"state\":\"observing\"") != std::string::npos) observing_ = true;
      if (frames.size() > 1 << 20) frames.clear();
      if (!open) return;
    }
  }

  std::string directory_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int records_ = -1;
  std::thread drain_;
  std::atomic<bool> observing_{false};
};

void BM_ObservingCpu(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ObservingProgram drevon(elements);
    for (int i = 0; i < 500 && !drevon.observing(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!drevon.observing()) fatal("drevon does not observe");
    // The window is bound and its first snapshot sent within the first second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = processorSeconds(drevon.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double used = processorSeconds(drevon.pid()) - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cores"] = used / wall;
  }
}
BENCHMARK(BM_ObservingCpu)->Arg(5)->Arg(50)->Arg(192)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
