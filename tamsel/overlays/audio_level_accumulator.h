#pragma once

#include <cstdint>
#include <mutex>

#include "platform/core_audio.h"

// The running sum of squares behind one source's level: audio threads add samples, the meter
// drains a level between 0 (the silence floor and below) and 1 (0 dBFS) once per tick.
//
// Thread-safety: add() and drainLevel() may be called from any thread; the lock is held only for
// the two additions or the read-and-reset. Not copyable.

namespace tamsel {

class AudioLevelAccumulator {
 public:
  // REQUIRES: silenceFloorDecibels < 0.
  explicit AudioLevelAccumulator(float silenceFloorDecibels);
  AudioLevelAccumulator(const AudioLevelAccumulator&) = delete;
  AudioLevelAccumulator& operator=(const AudioLevelAccumulator&) = delete;

  // Adds count samples (one value of one channel each). REQUIRES: count >= 0.
  void add(const float* samples, std::int64_t count);
  // The level of the samples since the last drain, and starts again from none. 0 when there were
  // none or all were 0.
  float drainLevel();

 private:
  const float silenceFloorDecibels_;
  std::mutex lock_;
  double sumOfSquares_ = 0;
  std::int64_t sampleCount_ = 0;
};

// Adds every buffer of an IO cycle's input that has data, read as 32-bit floats (whole samples
// only).
void addInputBuffers(AudioLevelAccumulator& accumulator, const platform::AudioBufferList& input);

}  // namespace tamsel
