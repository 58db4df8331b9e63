#pragma once

#include <string>

#include "platform/core_audio.h"
#include "platform/queue.h"
#include "tamsel/overlays/audio_level_accumulator.h"

// The system-audio source: a private process tap of everything the system plays (which still
// plays) and a private aggregate device over it, whose IO procedure feeds the accumulator on the
// meter's queue.
//
// Thread-safety: start() and stop() on the main thread; accumulator() from any thread. Not
// copyable.

namespace tamsel {

inline constexpr float kSystemSilenceFloorDecibels = -60.0f;

class SystemAudioLevelTap {
 public:
  // The audio arrives on queue, which must outlive the tap.
  explicit SystemAudioLevelTap(platform::Queue& queue);
  // Undoes whatever runs.
  ~SystemAudioLevelTap();
  SystemAudioLevelTap(const SystemAudioLevelTap&) = delete;
  SystemAudioLevelTap& operator=(const SystemAudioLevelTap&) = delete;

  // Throws PictavFailure "system_audio_unsupported" before macOS 14.2, "system_audio_unavailable"
  // when a step fails (with the step's status); what was made before is undone first.
  void start();
  // Undoes every step made, in reverse order, ignoring their statuses. Safe after a partial start
  // and twice.
  void stop();

  AudioLevelAccumulator& accumulator() { return accumulator_; }

 private:
  void startTap();
  void check(platform::OSStatus status, const std::string& action);

  AudioLevelAccumulator accumulator_{kSystemSilenceFloorDecibels};
  platform::Queue& queue_;
  platform::AudioObjectID tapID_ = 0;
  platform::AudioObjectID aggregateDeviceID_ = 0;
  platform::AudioDeviceIOProcID ioProcID_ = nullptr;  // null: none
};

}  // namespace tamsel
