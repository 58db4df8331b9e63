#include "tamsel/overlays/audio_level_accumulator.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

AudioLevelAccumulator::AudioLevelAccumulator(float silenceFloorDecibels)
    : silenceFloorDecibels_(silenceFloorDecibels) {}

void AudioLevelAccumulator::add(const float* samples, std::int64_t count) {
  // Squared outside the lock: the audio thread holds it only for the two additions.
  double sum = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const double sample = samples[i];
    sum += sample * sample;
  }
  std::lock_guard guard(lock_);
  sumOfSquares_ += sum;
  sampleCount_ += count;
}

float AudioLevelAccumulator::drainLevel() {
  double sum = 0;
  std::int64_t count = 0;
  {
    std::lock_guard guard(lock_);
    sum = sumOfSquares_;
    count = sampleCount_;
    sumOfSquares_ = 0;
    sampleCount_ = 0;
  }
  if (count <= 0 || !(sum > 0)) return 0;
  const double rms = std::sqrt(sum / static_cast<double>(count));
  const float decibels = 20.0f * std::log10(static_cast<float>(rms));
  const float level = (decibels - silenceFloorDecibels_) / -silenceFloorDecibels_;
  return std::min(std::max(level, 0.0f), 1.0f);
}

void addInputBuffers(AudioLevelAccumulator& accumulator, const platform::AudioBufferList& input) {
  for (const platform::AudioBuffer& buffer : input) {
    if (!buffer.data) continue;
    accumulator.add(static_cast<const float*>(buffer.data), buffer.dataByteSize / 4);
  }
}

}  // namespace tamsel
