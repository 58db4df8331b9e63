#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/queue.h"
#include "platform/timer_source.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/pictav_options.h"
#include "tamsel/overlays/microphone_level_reader.h"
#include "tamsel/overlays/system_audio_level_tap.h"

// Audio-level mode's meter: runs the chosen sources and, every 33 ms, writes the louder source's
// level as an "audio-level" event; a silent stretch writes one level 0 and then nothing until
// sound returns.
//
// Thread-safety: start() and stop() on the main thread; the ticks run on the meter's queue
// ("kiv.audio-level"), which the system tap's audio shares. Not copyable.

namespace tamsel {

inline constexpr double kLevelEmitInterval = 0.033;

class AudioLevelMeter : public std::enable_shared_from_this<AudioLevelMeter> {
 public:
  // REQUIRES: sources is not empty. Starts nothing.
  static std::shared_ptr<AudioLevelMeter> create(NDJSONEmitter& emitter,
                                                 std::set<AudioLevelSource> sources,
                                                 std::optional<std::string> inputDeviceUID);
  AudioLevelMeter(NDJSONEmitter& emitter, std::set<AudioLevelSource> sources,
                  std::optional<std::string> inputDeviceUID);
  AudioLevelMeter(const AudioLevelMeter&) = delete;
  AudioLevelMeter& operator=(const AudioLevelMeter&) = delete;

  // Starts the system source, then the microphone, then the ticks, and writes "ready". Throws a
  // source's PictavFailure once the sources started before it are stopped again (a failing
  // source undoes its own steps), so that nothing runs on when the failure ends the process.
  // Called once.
  void start();
  // Cancels the ticks (one under way may still write), then stops the sources.
  void stop();

 private:
  void startEmitting();
  void emitLevel();

  NDJSONEmitter& emitter_;
  const std::set<AudioLevelSource> sources_;
  const std::optional<std::string> inputDeviceUID_;
  platform::Queue queue_;
  std::unique_ptr<SystemAudioLevelTap> systemTap_;
  std::unique_ptr<MicrophoneLevelReader> microphone_;
  std::unique_ptr<platform::TimerSource> timer_;
  bool lastEmittedSilence_ = false;  // on queue_ only
};

// The "audio-level" event for a level in 0...1: the level to three decimals, halves away from
// zero, written as that exact decimal.
common::Json audioLevelEvent(float level);

}  // namespace tamsel
