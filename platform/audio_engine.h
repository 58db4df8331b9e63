#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/platform_error.h"

// The audio engine's input side: the input node (the system's default input device), taps on its
// output bus that receive its audio in PCM buffers, and starting and stopping the engine.
//
// Thread-safety: an engine is used from one thread at a time; tap blocks run on the engine's own
// delivery thread. Not copyable.

namespace platform {

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
};

// Deinterleaved 32-bit float audio: one array of frameLength samples per channel of format.
class AudioPCMBuffer {
 public:
  virtual ~AudioPCMBuffer() = default;
  virtual AudioFormat format() const = 0;
  virtual std::uint32_t frameLength() const = 0;
  // One pointer per channel, or null when the buffer holds no float samples.
  virtual const float* const* floatChannelData() const = 0;
};

struct AudioTime {
  double sampleTime = 0;
  double sampleRate = 0;
};

using AudioNodeTapBlock = std::function<void(const AudioPCMBuffer& buffer, const AudioTime& when)>;

class AudioInputNode {
 public:
  virtual ~AudioInputNode() = default;
  // The format of the bus's audio: the default input device's; no channels and no sample rate
  // when there is none.
  virtual AudioFormat outputFormatForBus(int bus) const = 0;
  // Receives the bus's audio in buffers of about bufferSize frames, in format, once the engine
  // runs. One tap per bus.
  virtual void installTapOnBus(int bus, std::uint32_t bufferSize, AudioFormat format,
                               AudioNodeTapBlock block) = 0;
  // No tap block runs after this returns (other than from the block itself). Harmless without a
  // tap.
  virtual void removeTapOnBus(int bus) = 0;
};

class AudioEngine {
 public:
  static std::unique_ptr<AudioEngine> create();
  virtual ~AudioEngine() = default;

  virtual AudioInputNode& inputNode() = 0;
  // Throws PlatformError (with its localized description) when the engine cannot start.
  virtual void start() = 0;
  // Harmless when not running.
  virtual void stop() = 0;
};

}  // namespace platform
