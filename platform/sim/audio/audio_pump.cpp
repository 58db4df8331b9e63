#include "platform/sim/audio/audio_pump.h"

#include <cmath>
#include <numbers>

#include "platform/clock.h"

namespace platform::sim {

float signalSample(const AudioSignal& signal, std::int64_t frame, std::uint32_t channel,
                   double sampleRate) {
  switch (signal.kind) {
    case AudioSignal::Kind::constant:
      return static_cast<float>(signal.value);
    case AudioSignal::Kind::sine: {
      // The phase from the frame modulo one second keeps it exact however long the stream runs.
      const double cycles = std::fmod(signal.frequency * static_cast<double>(frame), sampleRate);
      return static_cast<float>(signal.value *
                                std::sin(2 * std::numbers::pi * cycles / sampleRate));
    }
    case AudioSignal::Kind::file: {
      const LoadedSound& sound = *signal.file;
      if (sound.frames == 0) return 0;
      const std::int64_t at = frame % sound.frames;
      return sound
          .samples[static_cast<std::size_t>(at) * sound.channels + channel % sound.channels];
    }
    case AudioSignal::Kind::silence:
      break;
  }
  return 0;
}

std::shared_ptr<AudioPump> AudioPump::create(Queue& queue, double cycleSeconds, Cycle cycle) {
  return std::make_shared<AudioPump>(queue, cycleSeconds, std::move(cycle));
}

AudioPump::AudioPump(Queue& queue, double cycleSeconds, Cycle cycle)
    : queue_(queue.impl()), cycleSeconds_(cycleSeconds), cycle_(std::move(cycle)) {}

void AudioPump::start() {
  std::lock_guard lock(callMutex_);
  if (running_ || stopped_) return;
  startNs_ = uptimeNanoseconds();
  delivered_ = 0;
  running_ = true;
  timer_ = std::make_unique<TimerSource>(queue_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->fire();
  });
  timer_->schedule(cycleSeconds_, cycleSeconds_);
  timer_->resume();
}

void AudioPump::stop() {
  stopped_ = true;
  running_ = false;
  if (queue_.isCurrent()) {
    if (timer_) timer_->cancel();
    return;
  }
  std::lock_guard lock(callMutex_);
  if (timer_) timer_->cancel();
}

void AudioPump::fire() {
  std::lock_guard lock(callMutex_);
  if (!running_) return;
  const double elapsed = static_cast<double>(uptimeNanoseconds() - startNs_) / 1e9;
  const auto due = static_cast<std::int64_t>(std::floor(elapsed / cycleSeconds_ + 1e-9));
  const auto burst = static_cast<std::int64_t>(std::ceil(1 / cycleSeconds_));
  if (due - delivered_ > burst) delivered_ = due - burst;
  while (delivered_ < due && running_) cycle_(delivered_++);
}

}  // namespace platform::sim
