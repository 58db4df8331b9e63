#include "tamsel/overlays/audio_level_meter.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

std::shared_ptr<AudioLevelMeter> AudioLevelMeter::create(
    NDJSONEmitter& emitter, std::set<AudioLevelSource> sources,
    std::optional<std::string> inputDeviceUID) {
  return std::make_shared<AudioLevelMeter>(emitter, std::move(sources), std::move(inputDeviceUID));
}

AudioLevelMeter::AudioLevelMeter(NDJSONEmitter& emitter, std::set<AudioLevelSource> sources,
                                 std::optional<std::string> inputDeviceUID)
    : emitter_(emitter),
      sources_(std::move(sources)),
      inputDeviceUID_(std::move(inputDeviceUID)),
      queue_("kiv.audio-level") {}

void AudioLevelMeter::start() {
  // Stored before started, so that stop() reaches a source whose start failed.
  if (sources_.contains(AudioLevelSource::system)) {
    systemTap_ = std::make_unique<SystemAudioLevelTap>(queue_);
    systemTap_->start();
  }
  if (sources_.contains(AudioLevelSource::microphone)) {
    microphone_ = std::make_unique<MicrophoneLevelReader>(inputDeviceUID_);
    try {
      microphone_->start();
    } catch (...) {
      // The failure ends the process, and nothing else would take down the tap that runs; the
      // microphone has undone its own steps.
      if (systemTap_) systemTap_->stop();
      throw;
    }
  }
  startEmitting();
  emitter_.emitReady();
}

void AudioLevelMeter::stop() {
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  if (systemTap_) systemTap_->stop();
  if (microphone_) microphone_->stop();
}

void AudioLevelMeter::startEmitting() {
  timer_ = std::make_unique<platform::TimerSource>(queue_, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->emitLevel();
  });
  timer_->schedule(kLevelEmitInterval, kLevelEmitInterval, 0);
  timer_->resume();
}

void AudioLevelMeter::emitLevel() {
  const float system = systemTap_ ? systemTap_->accumulator().drainLevel() : 0.0f;
  const float microphone = microphone_ ? microphone_->accumulator().drainLevel() : 0.0f;
  const float level = std::max(system, microphone);
  if (level == 0) {
    if (lastEmittedSilence_) return;
    lastEmittedSilence_ = true;
  } else {
    lastEmittedSilence_ = false;
  }
  emitter_.emit(audioLevelEvent(level));
}

common::Json audioLevelEvent(float level) {
  const float thousandths = std::round(level * 1000.0f);
  // n / 1000 as a double prints as the shortest decimal that reads back: exactly n / 1000.
  return common::Json{{"type", "audio-level"},
                      {"level", static_cast<double>(thousandths) / 1000.0}};
}

}  // namespace tamsel
