// The audio meter's cost per IO buffer: AudioLevelAccumulator::add() (the squares summed in
// doubles outside the lock, then the locked additions) and addInputBuffers() over a buffer list,
// beside a plain RMS loop over the same samples (a float sum of squares, no lock). Buffers of the
// system tap (512 stereo frames) and of the engine tap (1024 mono frames); one drain per 33 ms of
// audio, as the meter does.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tamsel/overlays/audio_level_accumulator.h"

namespace {

std::vector<float> samples(std::size_t count) {
  std::vector<float> s(count);
  for (std::size_t i = 0; i < count; ++i) {
    s[i] =
        static_cast<float>(std::sin(2 * 3.141592653589793 * 750 * static_cast<double>(i) / 48000));
  }
  return s;
}

// Buffers per 33 ms tick at 48 kHz.
std::int64_t buffersPerTick(std::int64_t frames) {
  return std::max<std::int64_t>(1, 1584 / frames);
}

void BM_AccumulatorAdd(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  const std::int64_t channels = state.range(1);
  const std::vector<float> buffer = samples(static_cast<std::size_t>(frames * channels));
  tamsel::AudioLevelAccumulator accumulator(-60);
  std::int64_t n = 0;
  for (auto _ : state) {
    accumulator.add(buffer.data(), frames * channels);
    if (++n % buffersPerTick(frames) == 0) benchmark::DoNotOptimize(accumulator.drainLevel());
  }
  state.SetItemsProcessed(state.iterations() * frames * channels);
}
BENCHMARK(BM_AccumulatorAdd)->Args({512, 2})->Args({1024, 1});

void BM_AddInputBuffers(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  const std::int64_t channels = state.range(1);
  std::vector<float> buffer = samples(static_cast<std::size_t>(frames * channels));
  const platform::AudioBufferList input{platform::AudioBuffer{
      static_cast<std::uint32_t>(channels),
      static_cast<std::uint32_t>(buffer.size() * sizeof(float)), buffer.data()}};
  tamsel::AudioLevelAccumulator accumulator(-60);
  std::int64_t n = 0;
  for (auto _ : state) {
    tamsel::addInputBuffers(accumulator, input);
    if (++n % buffersPerTick(frames) == 0) benchmark::DoNotOptimize(accumulator.drainLevel());
  }
  state.SetItemsProcessed(state.iterations() * frames * channels);
}
BENCHMARK(BM_AddInputBuffers)->Args({512, 2})->Args({1024, 1});

void BM_PlainRmsLoop(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  const std::int64_t channels = state.range(1);
  const std::vector<float> buffer = samples(static_cast<std::size_t>(frames * channels));
  for (auto _ : state) {
    float sum = 0;
    for (const float s : buffer) sum += s * s;
    benchmark::DoNotOptimize(std::sqrt(sum / static_cast<float>(buffer.size())));
  }
  state.SetItemsProcessed(state.iterations() * frames * channels);
}
BENCHMARK(BM_PlainRmsLoop)->Args({512, 2})->Args({1024, 1});

}  // namespace

BENCHMARK_MAIN();
