#include "tamsel/overlays/system_audio_level_tap.h"

#include "common/uuid.h"
#include "platform/system_info.h"
#include "tamsel/capture/pictav_failure.h"

namespace tamsel {

namespace {

constexpr const char* kDeviceName = "Kiv audio level";

bool hasProcessTaps() { return platform::isOperatingSystemAtLeast({14, 2, 0}); }

}  // namespace

SystemAudioLevelTap::SystemAudioLevelTap(platform::Queue& queue) : queue_(queue) {}

SystemAudioLevelTap::~SystemAudioLevelTap() { stop(); }

void SystemAudioLevelTap::start() {
  if (!hasProcessTaps()) {
    throw PictavFailure("system_audio_unsupported",
                        "System audio levels need macOS 14.2 or later.");
  }
  startTap();
}

void SystemAudioLevelTap::startTap() {
  platform::CATapDescription description =
      platform::CATapDescription::stereoGlobalTapButExcludeProcesses({});
  description.isPrivate = true;
  description.muteBehavior = platform::TapMuteBehavior::unmuted;
  description.name = kDeviceName;
  check(platform::audioHardwareCreateProcessTap(description, tapID_),
        "create the system audio tap");

  const platform::PropertyValue deviceDescription{
      {platform::kAudioAggregateDeviceNameKey, kDeviceName},
      {platform::kAudioAggregateDeviceUIDKey, "kiv-audio-level-" + common::uuidString()},
      {platform::kAudioAggregateDeviceIsPrivateKey, true},
      {platform::kAudioAggregateDeviceIsStackedKey, false},
      {platform::kAudioAggregateDeviceTapAutoStartKey, true},
      {platform::kAudioAggregateDeviceTapListKey,
       platform::PropertyValue::array(
           {platform::PropertyValue{{platform::kAudioSubTapUIDKey, description.uuid},
                                    {platform::kAudioSubTapDriftCompensationKey, true}}})}};
  check(platform::audioHardwareCreateAggregateDevice(deviceDescription, aggregateDeviceID_),
        "create the audio level device");

  check(platform::audioDeviceCreateIOProcIDWithBlock(
            ioProcID_, aggregateDeviceID_, queue_,
            [&accumulator = accumulator_](
                const platform::AudioTimeStamp&, const platform::AudioBufferList& input,
                const platform::AudioTimeStamp&, platform::AudioBufferList&,
                const platform::AudioTimeStamp&) { addInputBuffers(accumulator, input); }),
        "attach the audio level reader");
  check(platform::audioDeviceStart(aggregateDeviceID_, ioProcID_), "start the audio level reader");
}

void SystemAudioLevelTap::check(platform::OSStatus status, const std::string& action) {
  if (status == 0) return;
  stop();
  throw PictavFailure("system_audio_unavailable",
                      "Could not " + action + " (OSStatus " + std::to_string(status) + ").");
}

void SystemAudioLevelTap::stop() {
  if (aggregateDeviceID_ != 0 && ioProcID_) {
    (void)platform::audioDeviceStop(aggregateDeviceID_, ioProcID_);
    (void)platform::audioDeviceDestroyIOProcID(aggregateDeviceID_, ioProcID_);
  }
  ioProcID_ = nullptr;
  if (aggregateDeviceID_ != 0) {
    (void)platform::audioHardwareDestroyAggregateDevice(aggregateDeviceID_);
    aggregateDeviceID_ = 0;
  }
  if (hasProcessTaps() && tapID_ != 0) (void)platform::audioHardwareDestroyProcessTap(tapID_);
  tapID_ = 0;
}

}  // namespace tamsel
