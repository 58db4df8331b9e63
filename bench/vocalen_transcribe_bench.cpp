// Real-time factor of "transcribe" (the whole run: start-up, model load, recognition and the
// result line) on a 20 s recording, beside pocketsphinx's own command-line decoder on the same
// file. rtf is seconds of work per second of audio; the ratio of the two is the stand-in's cost.
// Then the peak resident memory of "transcribe" on long silent recordings. VOCALEN_BENCH_BINARY
// names another vocalen to measure (an older build, side by side).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kAudioSeconds = 20;

// A directory of this run's recordings, removed at exit.
const std::string& benchDirectory() {
  static const struct Directory {
    std::string path;
    ~Directory() { std::filesystem::remove_all(path); }
  } directory{[] {
    char pattern[] = "/tmp/kiv-vocalen-bench-XXXXXX";
    return std::string(::mkdtemp(pattern));
  }()};
  return directory.path;
}

std::string readFile(const std::string& path) {
  std::string bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return bytes;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
  std::fclose(in);
  return bytes;
}

// The 44-byte header of a 16-bit PCM WAV.
std::string wavHeader(std::uint32_t rate, std::uint16_t channels, std::uint32_t dataBytes) {
  std::string header;
  auto u32 = [&](std::uint32_t v) { header.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { header.append(reinterpret_cast<const char*>(&v), 2); };
  header += "RIFF";
  u32(36 + dataBytes);
  header += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  header += "data";
  u32(dataBytes);
  return header;
}

// Twenty seconds of speech made once per run with flite's 16 kHz voice, padded with silence or
// cut to exactly 20 s.
const std::string& recording() {
  static const std::string path = [] {
    const std::string raw = benchDirectory() + "/speech.raw";
    const std::string text =
        "the weather is nice today. open the door please. the meeting starts at ten in the "
        "morning. we will talk about the plan for next week and the budget for the new office. "
        "please send me the notes after the call. thank you very much and have a good day.";
    const std::string command = "flite -voice rms -t '" + text + "' -o " + raw + ".wav";
    if (std::system(command.c_str()) != 0) std::abort();
    // Keep flite's samples, cut or padded to exactly 20 s of 16 kHz 16-bit mono.
    const std::string bytes = readFile(raw + ".wav");
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(kAudioSeconds * 16000 * 2);
    std::string samples = bytes.substr(44);
    samples.resize(dataBytes, '\0');
    const std::string header = wavHeader(16000, 1, dataBytes);
    const std::string result = benchDirectory() + "/speech.wav";
    FILE* out = std::fopen(result.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), out);
    std::fwrite(samples.data(), 1, samples.size(), out);
    std::fclose(out);
    return result;
  }();
  return path;
}

// A silent recording, made once per run for each rate, channel count and length.
std::string silence(std::uint32_t rate, std::uint16_t channels, std::uint32_t seconds) {
  const std::string path = benchDirectory() + "/silence-" + std::to_string(rate) + "-" +
                           std::to_string(channels) + "-" + std::to_string(seconds) + ".wav";
  if (std::filesystem::exists(path)) return path;
  const std::uint32_t dataBytes = rate * seconds * channels * 2;
  const std::string header = wavHeader(rate, channels, dataBytes);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  const std::vector<char> zeros(1 << 20, 0);
  for (std::uint32_t left = dataBytes; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, zeros.size());
    std::fwrite(zeros.data(), 1, n, out);
    left -= n;
  }
  std::fclose(out);
  return path;
}

// The vocalen to measure: this build's, or VOCALEN_BENCH_BINARY.
std::string vocalenBinary() {
  const char* other = std::getenv("VOCALEN_BENCH_BINARY");
  return other ? other : std::string(KIV_BIN_DIR) + "/vocalen";
}

// Runs the command and returns its standard output.
std::string output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

void runEach(benchmark::State& state, const std::string& command, const char* expected) {
  for (auto _ : state) {
    const std::string text = output(command);
    if (text.find(expected) == std::string::npos) {
      state.SkipWithError(("unexpected output: " + text).c_str());
      break;
    }
  }
  state.counters["rtf"] = benchmark::Counter(
      kAudioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VocalenTranscribe(benchmark::State& state) {
  const std::string command =
      vocalenBinary() + " transcribe --input " + recording() + " --locale en_US 2>/dev/null";
  runEach(state, command, "\"type\":\"result\"");
}
BENCHMARK(BM_VocalenTranscribe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PocketsphinxContinuous(benchmark::State& state) {
  const std::string command =
      "pocketsphinx_continuous -logfn /dev/null -infile " + recording() + " 2>/dev/null";
  runEach(state, command, "weather");
}
BENCHMARK(BM_PocketsphinxContinuous)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

struct ChildUsage {
  double peakBytes = 0;
  double cpuSeconds = 0;  // user and system
};

// One "transcribe" of the file on the default scenario and what the child used; none when it did
// not answer that no speech was heard.
std::optional<ChildUsage> transcriptionUsage(const std::string& file) {
  const std::string binary = vocalenBinary();
  const std::string answer = benchDirectory() + "/answer.json";
  std::vector<std::string> arguments{binary, "transcribe", "--input", file, "--locale", "en_US"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  if (readFile(answer).find("No speech detected") == std::string::npos) return std::nullopt;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return ChildUsage{static_cast<double>(usage.ru_maxrss) * 1024,
                    seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Peak resident memory (the largest of the runs), wall time and CPU time (per run, user and
// system) of transcribing a silent recording of the given length: the whole file goes through the
// reader and the decoder, and nothing is heard.
void BM_VocalenLongRecordingPeakMemory(benchmark::State& state) {
  const auto seconds = static_cast<std::uint32_t>(state.range(2));
  const std::string file = silence(static_cast<std::uint32_t>(state.range(0)),
                                   static_cast<std::uint16_t>(state.range(1)), seconds);
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    const std::optional<ChildUsage> usage = transcriptionUsage(file);
    if (!usage) {
      state.SkipWithError("transcribe did not answer \"No speech detected\"");
      break;
    }
    peak = std::max(peak, usage->peakBytes);
    cpu += usage->cpuSeconds;
  }
  state.counters["peak_rss"] =
      benchmark::Counter(peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["rtf"] = benchmark::Counter(
      seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VocalenLongRecordingPeakMemory)
    ->ArgNames({"rate", "channels", "seconds"})
    ->Args({16000, 1, 2 * 3600})
    ->Args({44100, 2, 30 * 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
