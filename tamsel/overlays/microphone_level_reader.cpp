#include "tamsel/overlays/microphone_level_reader.h"

#include <atomic>

#include "platform/capture_device.h"
#include "platform/clock.h"
#include "platform/run_loop.h"
#include "platform/semaphore.h"
#include "tamsel/overlays/audio_input_devices.h"
#include "tamsel/capture/pictav_failure.h"

namespace tamsel {

namespace {

constexpr double kPermissionWaitSlice = 0.05;
constexpr std::uint32_t kEngineTapFrames = 1024;

[[noreturn]] void denied() {
  throw PictavFailure("microphone_denied", "Microphone access is off for Kiv.");
}

[[noreturn]] void unavailable(const std::string& message) {
  throw PictavFailure("microphone_unavailable", message);
}

}  // namespace

MicrophoneLevelReader::MicrophoneLevelReader(std::optional<std::string> deviceUID)
    : engine_(platform::AudioEngine::create()),
      deviceUID_(std::move(deviceUID)),
      queue_("kiv.audio-level.microphone") {}

void MicrophoneLevelReader::start() {
  obtainPermission();
  if (deviceUID_) {
    startDeviceReader(*deviceUID_);
    return;
  }
  platform::AudioInputNode& input = engine_->inputNode();
  const platform::AudioFormat format = input.outputFormatForBus(0);
  if (format.channelCount == 0 || !(format.sampleRate > 0)) {
    unavailable("No microphone is available.");
  }
  input.installTapOnBus(0, kEngineTapFrames, format,
                        [&accumulator = accumulator_](const platform::AudioPCMBuffer& buffer,
                                                      const platform::AudioTime&) {
                          const float* const* channels = buffer.floatChannelData();
                          if (!channels) return;
                          const std::uint32_t count = buffer.format().channelCount;
                          for (std::uint32_t c = 0; c < count; ++c) {
                            accumulator.add(channels[c], buffer.frameLength());
                          }
                        });
  try {
    engine_->start();
  } catch (const platform::PlatformError& error) {
    input.removeTapOnBus(0);
    unavailable(error.localizedDescription());
  }
}

void MicrophoneLevelReader::obtainPermission() {
  switch (platform::microphoneAuthorizationStatus()) {
    case platform::CaptureAuthorizationStatus::authorized:
      return;
    case platform::CaptureAuthorizationStatus::notDetermined: {
      auto answered = std::make_shared<platform::Semaphore>(0);
      auto granted = std::make_shared<std::atomic<bool>>(false);
      platform::requestMicrophoneAccess([answered, granted](bool answer) {
        granted->store(answer);
        answered->signal();
      });
      // The main run loop goes on serving the main queue (the SIGTERM handler among it).
      while (!answered->waitFor(0)) {
        const auto result = platform::RunLoop::main().runFor(kPermissionWaitSlice);
        if (result == platform::RunLoop::RunResult::finished) {
          platform::sleepFor(kPermissionWaitSlice);
        }
      }
      if (!granted->load()) denied();
      return;
    }
    case platform::CaptureAuthorizationStatus::denied:
    case platform::CaptureAuthorizationStatus::restricted:
      break;
  }
  denied();
}

void MicrophoneLevelReader::startDeviceReader(const std::string& uid) {
  const std::optional<platform::AudioObjectID> id = audioInputDeviceID(uid);
  if (!id) unavailable("The chosen microphone is not connected.");
  platform::AudioDeviceIOProcID proc = nullptr;
  const platform::OSStatus created = platform::audioDeviceCreateIOProcIDWithBlock(
      proc, *id, queue_,
      [&accumulator = accumulator_](
          const platform::AudioTimeStamp&, const platform::AudioBufferList& input,
          const platform::AudioTimeStamp&, platform::AudioBufferList&,
          const platform::AudioTimeStamp&) { addInputBuffers(accumulator, input); });
  if (created != 0 || !proc) {
    unavailable("Could not attach to the chosen microphone (OSStatus " + std::to_string(created) +
                ").");
  }
  const platform::OSStatus started = platform::audioDeviceStart(*id, proc);
  if (started != 0) {
    (void)platform::audioDeviceDestroyIOProcID(*id, proc);
    unavailable("Could not start the chosen microphone (OSStatus " + std::to_string(started) +
                ").");
  }
  deviceID_ = *id;
  ioProcID_ = proc;
}

void MicrophoneLevelReader::stop() {
  if (deviceID_ != 0 && ioProcID_) {
    (void)platform::audioDeviceStop(deviceID_, ioProcID_);
    (void)platform::audioDeviceDestroyIOProcID(deviceID_, ioProcID_);
    ioProcID_ = nullptr;
    deviceID_ = 0;
    return;
  }
  engine_->inputNode().removeTapOnBus(0);
  engine_->stop();
}

}  // namespace tamsel
