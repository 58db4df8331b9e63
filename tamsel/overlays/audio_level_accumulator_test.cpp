#include "tamsel/overlays/audio_level_accumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/json.h"
#include "tamsel/overlays/audio_level_meter.h"

namespace tamsel {
namespace {

// The level of samples of this RMS against the floor, worked out here in doubles.
double levelOf(double rms, double floor) {
  return std::clamp((20 * std::log10(rms) - floor) / -floor, 0.0, 1.0);
}

TEST(AudioLevelAccumulatorTest, DrainsTheLevelOfTheSamplesSinceTheLastDrain) {
  const struct {
    float floor;
    std::vector<float> samples;
    double rms;  // 0: level 0
  } cases[] = {
      {-60, std::vector<float>(480, 0.1f), 0.1}, {-50, std::vector<float>(480, 0.1f), 0.1},
      {-60, {0.5f, -0.5f, 0.5f, -0.5f}, 0.5},    {-60, {1, 0, -1, 0}, std::sqrt(0.5)},
      {-60, std::vector<float>(64, 0), 0},       {-60, {}, 0},
      {-60, std::vector<float>(10, 0.0009f), 0},  // below -60 dBFS
      {-60, std::vector<float>(10, 2.0f), 2},     // above 0 dBFS: 1
  };
  for (const auto& c : cases) {
    AudioLevelAccumulator accumulator(c.floor);
    accumulator.add(c.samples.data(), static_cast<std::int64_t>(c.samples.size()));
    const double want = c.rms > 0 ? levelOf(c.rms, c.floor) : 0;
    EXPECT_NEAR(accumulator.drainLevel(), want, 1e-6) << c.samples.size() << " at " << c.floor;
    EXPECT_EQ(accumulator.drainLevel(), 0);  // drained
  }
}

TEST(AudioLevelAccumulatorTest, EveryAddUntilTheDrainCounts) {
  AudioLevelAccumulator accumulator(-60);
  const std::vector<float> loud(100, 0.5f);
  const std::vector<float> silent(300, 0);
  accumulator.add(loud.data(), 100);
  accumulator.add(silent.data(), 300);
  // Mean square 0.25 * 100 / 400.
  EXPECT_NEAR(accumulator.drainLevel(), levelOf(std::sqrt(0.0625), -60), 1e-6);
}

TEST(AudioLevelAccumulatorTest, InputBuffersAddWholeSamplesOfBuffersWithData) {
  AudioLevelAccumulator accumulator(-60);
  std::vector<float> loud{1, 1, 1};
  std::vector<float> quiet{0, 0};
  // 10 bytes of the loud buffer are two whole samples; the buffer without data adds nothing.
  const platform::AudioBufferList input{platform::AudioBuffer{1, 10, loud.data()},
                                        platform::AudioBuffer{1, 400, nullptr},
                                        platform::AudioBuffer{2, 8, quiet.data()}};
  addInputBuffers(accumulator, input);
  EXPECT_NEAR(accumulator.drainLevel(), levelOf(std::sqrt(0.5), -60), 1e-6);
}

TEST(AudioLevelEventTest, TheLevelIsWrittenToThreeDecimalsHalvesAwayFromZero) {
  const struct {
    float level;
    const char* text;
  } cases[] = {
      {0, R"({"type":"audio-level","level":0})"},
      {1, R"({"type":"audio-level","level":1})"},
      {0.5f, R"({"type":"audio-level","level":0.5})"},
      {0.123f, R"({"type":"audio-level","level":0.123})"},
      {0.0625f, R"({"type":"audio-level","level":0.063})"},  // 62.5 thousandths exactly
      {0.0004f, R"({"type":"audio-level","level":0})"},
      {0.9498f, R"({"type":"audio-level","level":0.95})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::writeJson(audioLevelEvent(c.level), common::kTamselStyle), c.text);
  }
}

}  // namespace
}  // namespace tamsel
