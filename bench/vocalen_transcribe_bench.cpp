// Real-time factor of "transcribe" (the whole run: start-up, model load, recognition and the
// result line) on a 20 s recording, beside pocketsphinx's own command-line decoder on the same
// file. rtf is seconds of work per second of audio; the ratio of the two is the stand-in's cost.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double kAudioSeconds = 20;

// Twenty seconds of speech made once per run with flite's 16 kHz voice, padded with silence or
// cut to exactly 20 s.
const std::string& recording() {
  static const std::string* const path = [] {
    char pattern[] = "/tmp/kiv-vocalen-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string raw = dir + "/speech.raw";
    const std::string text =
        "the weather is nice today. open the door please. the meeting starts at ten in the "
        "morning. we will talk about the plan for next week and the budget for the new office. "
        "please send me the notes after the call. thank you very much and have a good day.";
    const std::string command = "flite -voice rms -t '" + text + "' -o " + raw + ".wav";
    if (std::system(command.c_str()) != 0) std::abort();
    // Keep the header; cut or pad the samples to exactly 20 s of 16 kHz 16-bit mono.
    FILE* in = std::fopen((raw + ".wav").c_str(), "rb");
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
      bytes.append(buffer, n);
    std::fclose(in);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(kAudioSeconds * 16000 * 2);
    std::string samples = bytes.substr(44);
    samples.resize(dataBytes, '\0');
    std::string header = bytes.substr(0, 44);
    const std::uint32_t riff = 36 + dataBytes;
    header.replace(4, 4, reinterpret_cast<const char*>(&riff), 4);
    header.replace(40, 4, reinterpret_cast<const char*>(&dataBytes), 4);
    static const struct Removal {
      std::string dir;
      ~Removal() { std::filesystem::remove_all(dir); }
    } removal{dir};
    auto* result = new std::string(dir + "/speech.wav");
    FILE* out = std::fopen(result->c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), out);
    std::fwrite(samples.data(), 1, samples.size(), out);
    std::fclose(out);
    return result;
  }();
  return *path;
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
  const std::string command = std::string(KIV_BIN_DIR) + "/vocalen transcribe --input " +
                              recording() + " --locale en_US 2>/dev/null";
  runEach(state, command, "\"type\":\"result\"");
}
BENCHMARK(BM_VocalenTranscribe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PocketsphinxContinuous(benchmark::State& state) {
  const std::string command =
      "pocketsphinx_continuous -logfn /dev/null -infile " + recording() + " 2>/dev/null";
  runEach(state, command, "weather");
}
BENCHMARK(BM_PocketsphinxContinuous)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
