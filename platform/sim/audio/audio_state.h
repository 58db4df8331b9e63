#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The audio hardware of the simulated desktop ("audio"): the devices with their streams and the
// sound each one hears, the default input, what the processes play, how the microphone prompt is
// answered, scripted failures of the hardware calls, and (output only) the process taps and
// aggregate devices this program has made.
//
// Thread-safety: plain values; World guards its one copy with its mutex.

namespace platform::sim {

// Interleaved samples of a sound file, read whole.
struct LoadedSound {
  std::uint32_t channels = 1;
  std::int64_t frames = 0;
  std::vector<float> samples;
};

// The sound a device hears: nothing, one value, a sine, or a sound file played in a loop.
struct AudioSignal {
  enum class Kind { silence, constant, sine, file };
  Kind kind = Kind::silence;
  double value = 0;        // the constant, or the sine's amplitude
  double frequency = 750;  // of the sine, in Hz
  std::string path;        // of the file
  std::shared_ptr<const LoadedSound> file;
};

struct AudioDevice {
  std::uint32_t id = 73;
  std::optional<std::string> uid = "BuiltInMicrophoneDevice";  // absent: cannot be read
  std::optional<std::string> name = "MacBook Pro Microphone";  // absent: cannot be read
  std::uint32_t transport = 0x626c746e;                        // 'bltn'
  std::uint32_t inputChannels = 1;                             // 0: no input stream
  std::uint32_t outputChannels = 0;                            // 0: no output stream
  double sampleRate = 48000;
  std::uint32_t bufferFrames = 512;  // frames of one IO cycle
  AudioSignal signal;
};

enum class MicrophonePrompt { grant, deny, ignore };

// A process tap this program made.
struct ProcessTapRecord {
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
  bool isPrivate = false;
  int muteBehavior = 0;
};

// An aggregate device this program made.
struct AggregateDeviceRecord {
  std::uint32_t id = 0;
  std::string uid;
  std::string name;
  std::vector<std::string> tapUUIDs;
  nlohmann::ordered_json description;
};

struct AudioState {
  std::vector<AudioDevice> devices;
  std::optional<std::uint32_t> defaultInput;
  AudioSignal systemOutput;  // the mix of what every process plays
  MicrophonePrompt microphonePrompt = MicrophonePrompt::grant;
  double microphonePromptDelay = 0;  // platform seconds before the user answers
  std::map<std::string, std::int32_t> failingCalls;
  std::optional<std::string> engineStartError;

  // Output only.
  std::vector<ProcessTapRecord> processTaps;
  std::vector<AggregateDeviceRecord> aggregateDevices;
  std::uint32_t nextObjectID = 1000;

  const AudioDevice* device(std::uint32_t id) const;
  const ProcessTapRecord* tap(std::uint32_t id) const;
  const AggregateDeviceRecord* aggregate(std::uint32_t id) const;
  // A fresh object id that no device, tap or aggregate device has.
  std::uint32_t newObjectID();
};

// The scenario form of "audio": read strictly over base (the output-only lists are base's; throws
// ScenarioError naming the key), written in full.
AudioState readAudioState(const nlohmann::ordered_json& value, const std::string& at,
                          const AudioState& base);
nlohmann::ordered_json writeAudioState(const AudioState& state);

}  // namespace platform::sim
