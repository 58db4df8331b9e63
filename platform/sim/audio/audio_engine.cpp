// The audio engine's input node over the world's default input device: its tap receives the
// device's sound in deinterleaved buffers from an AudioPump on the engine's own delivery queue.

#include "platform/audio_engine.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sim/audio/audio_pump.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::Json;
using sim::WorldState;

constexpr const char* kEngineErrorDomain = "com.apple.coreaudio.avfaudio";
constexpr std::int64_t kEngineStartFailed = -10875;

const sim::AudioDevice* defaultInput(const WorldState& s) {
  if (!s.audio.defaultInput) return nullptr;
  const sim::AudioDevice* d = s.audio.device(*s.audio.defaultInput);
  return d && d->inputChannels > 0 ? d : nullptr;
}

class SimPCMBuffer : public AudioPCMBuffer {
 public:
  SimPCMBuffer(AudioFormat format, std::uint32_t frames)
      : format_(format),
        frames_(frames),
        samples_(static_cast<std::size_t>(frames) * format.channelCount) {
    for (std::uint32_t c = 0; c < format.channelCount; ++c) {
      channels_.push_back(samples_.data() + static_cast<std::size_t>(c) * frames);
    }
  }
  AudioFormat format() const override { return format_; }
  std::uint32_t frameLength() const override { return frames_; }
  const float* const* floatChannelData() const override { return channels_.data(); }
  float* channel(std::uint32_t c) {
    return samples_.data() + static_cast<std::size_t>(c) * frames_;
  }

 private:
  AudioFormat format_;
  std::uint32_t frames_;
  std::vector<float> samples_;
  std::vector<const float*> channels_;
};

class SimEngine : public AudioEngine, public AudioInputNode {
 public:
  SimEngine() : queue_("simdesk.audio.engine") {}
  ~SimEngine() override { halt(); }

  AudioInputNode& inputNode() override { return *this; }

  AudioFormat outputFormatForBus(int) const override {
    return sim::World::shared().read([](const WorldState& s) {
      const sim::AudioDevice* d = defaultInput(s);
      return d ? AudioFormat{d->sampleRate, d->inputChannels} : AudioFormat{};
    });
  }

  void installTapOnBus(int bus, std::uint32_t bufferSize, AudioFormat format,
                       AudioNodeTapBlock block) override {
    sim::World::shared().perform(
        {"AVAudioInputNode.installTap", Json{{"bus", bus},
                                             {"bufferSize", bufferSize},
                                             {"sampleRate", format.sampleRate},
                                             {"channels", format.channelCount}}},
        [](WorldState&, Json&) {});
    std::lock_guard lock(mutex_);
    tap_ = Tap{bufferSize, format, std::make_shared<AudioNodeTapBlock>(std::move(block))};
    startPumpLocked();
  }

  void removeTapOnBus(int bus) override {
    sim::World::shared().perform({"AVAudioInputNode.removeTap", Json{{"bus", bus}}},
                                 [](WorldState&, Json&) {});
    std::shared_ptr<sim::AudioPump> pump;
    {
      std::lock_guard lock(mutex_);
      tap_.reset();
      pump = std::move(pump_);
    }
    if (pump) pump->stop();
  }

  void start() override {
    const std::optional<std::string> error = sim::World::shared().perform(
        {"AVAudioEngine.start"}, [](WorldState& s, Json& args) -> std::optional<std::string> {
          std::optional<std::string> problem = s.audio.engineStartError;
          if (!problem && !defaultInput(s)) {
            problem =
                "The operation couldn\u2019t be completed. (com.apple.coreaudio.avfaudio "
                "error -10875.)";
          }
          args["error"] = problem ? Json(*problem) : Json(nullptr);
          return problem;
        });
    if (error) throw PlatformError(kEngineErrorDomain, kEngineStartFailed, *error);
    std::lock_guard lock(mutex_);
    running_ = true;
    startPumpLocked();
  }

  void stop() override {
    sim::World::shared().perform({"AVAudioEngine.stop"}, [](WorldState&, Json&) {});
    halt();
  }

 private:
  struct Tap {
    std::uint32_t bufferSize = 0;
    AudioFormat format;
    std::shared_ptr<AudioNodeTapBlock> block;
  };

  void halt() {
    std::shared_ptr<sim::AudioPump> pump;
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      pump = std::move(pump_);
    }
    if (pump) pump->stop();
  }

  void startPumpLocked() {
    if (!running_ || !tap_ || pump_ || tap_->format.sampleRate <= 0 || tap_->bufferSize == 0) {
      return;
    }
    const Tap tap = *tap_;
    pump_ = sim::AudioPump::create(queue_, tap.bufferSize / tap.format.sampleRate,
                                   [tap](std::int64_t cycle) { deliver(tap, cycle); });
    pump_->start();
  }

  static void deliver(const Tap& tap, std::int64_t cycle) {
    const std::optional<sim::AudioSignal> signal =
        sim::World::shared().read([](const WorldState& s) -> std::optional<sim::AudioSignal> {
          const sim::AudioDevice* d = defaultInput(s);
          if (!d) return std::nullopt;
          // Without microphone access the input is silent.
          if (s.permissions.microphone != sim::Authorization::authorized) return sim::AudioSignal{};
          return d->signal;
        });
    if (!signal) return;
    SimPCMBuffer buffer(tap.format, tap.bufferSize);
    const std::int64_t first = cycle * tap.bufferSize;
    for (std::uint32_t c = 0; c < tap.format.channelCount; ++c) {
      float* samples = buffer.channel(c);
      for (std::uint32_t f = 0; f < tap.bufferSize; ++f) {
        samples[f] = sim::signalSample(*signal, first + f, c, tap.format.sampleRate);
      }
    }
    (*tap.block)(buffer, AudioTime{static_cast<double>(first), tap.format.sampleRate});
  }

  Queue queue_;
  std::mutex mutex_;
  bool running_ = false;
  std::optional<Tap> tap_;
  std::shared_ptr<sim::AudioPump> pump_;
};

}  // namespace

std::unique_ptr<AudioEngine> AudioEngine::create() { return std::make_unique<SimEngine>(); }

}  // namespace platform
