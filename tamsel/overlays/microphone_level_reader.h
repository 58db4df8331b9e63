#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/audio_engine.h"
#include "platform/core_audio.h"
#include "platform/queue.h"
#include "tamsel/overlays/audio_level_accumulator.h"

// The microphone source: asks for microphone access, then feeds the accumulator from the chosen
// input device (by UID, through an IO procedure on its own queue) or from the default input
// (through an audio engine tap).
//
// Thread-safety: start() and stop() on the main thread; accumulator() from any thread. Not
// copyable.

namespace tamsel {

inline constexpr float kMicrophoneSilenceFloorDecibels = -50.0f;

class MicrophoneLevelReader {
 public:
  explicit MicrophoneLevelReader(std::optional<std::string> deviceUID);
  MicrophoneLevelReader(const MicrophoneLevelReader&) = delete;
  MicrophoneLevelReader& operator=(const MicrophoneLevelReader&) = delete;

  // Waits for the user's answer when access was never asked for, serving the main run loop
  // meanwhile. Throws PictavFailure "microphone_denied" or "microphone_unavailable"; a failed
  // start leaves nothing running.
  void start();
  // Stops whichever path runs; harmless when none does.
  void stop();

  AudioLevelAccumulator& accumulator() { return accumulator_; }

 private:
  void obtainPermission();
  void startDeviceReader(const std::string& uid);

  AudioLevelAccumulator accumulator_{kMicrophoneSilenceFloorDecibels};
  const std::unique_ptr<platform::AudioEngine> engine_;
  const std::optional<std::string> deviceUID_;
  platform::Queue queue_;
  platform::AudioObjectID deviceID_ = 0;
  platform::AudioDeviceIOProcID ioProcID_ = nullptr;  // null: none
};

}  // namespace tamsel
