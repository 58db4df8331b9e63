#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/queue.h"
#include "platform/sim/audio/audio_state.h"
#include "platform/timer_source.h"

// The simulated hardware's clock: IO cycles of a fixed length, run on a queue at the pace of the
// platform clock. Each timer fire runs every cycle that has come due since the start (after an
// advance, at most one second's worth: older cycles are lost, as on an overloaded device).
//
// Thread-safety: start() and stop() from any thread. Not copyable.

namespace platform::sim {

// The sample of the signal at the frame (counted from the start of the stream) and channel.
float signalSample(const AudioSignal& signal, std::int64_t frame, std::uint32_t channel,
                   double sampleRate);

class AudioPump : public std::enable_shared_from_this<AudioPump> {
 public:
  // Called with the index of the cycle (0, 1, ...), on the queue.
  using Cycle = std::function<void(std::int64_t cycle)>;

  static std::shared_ptr<AudioPump> create(Queue& queue, double cycleSeconds, Cycle cycle);
  AudioPump(Queue& queue, double cycleSeconds, Cycle cycle);
  AudioPump(const AudioPump&) = delete;
  AudioPump& operator=(const AudioPump&) = delete;

  // Once; nothing after stop().
  void start();
  // When it returns no cycle runs or will run, unless it was called from the queue, where the
  // running cycle finishes.
  void stop();

 private:
  void fire();

  Queue queue_;
  const double cycleSeconds_;
  const Cycle cycle_;
  std::mutex callMutex_;  // held while cycles run
  std::atomic<bool> running_{false};
  std::atomic<bool> stopped_{false};  // for good: a later start() does nothing
  std::unique_ptr<TimerSource> timer_;
  std::uint64_t startNs_ = 0;
  std::int64_t delivered_ = 0;
};

}  // namespace platform::sim
