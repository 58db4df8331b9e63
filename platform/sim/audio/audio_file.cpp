#include "platform/audio_file.h"

#include "platform/sim/speech/speech_engine.h"
#include "platform/sim/world/world.h"

namespace platform {

class AudioFile::Impl {
 public:
  std::string path;
  sim::AudioInfo info;
};

std::unique_ptr<AudioFile> AudioFile::openForReading(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  sim::World::shared().perform({"openAudioFile", sim::Json{{"path", path}}},
                               [](sim::WorldState&, sim::Json&) {});
  impl->info = sim::readAudioInfo(path);
  return std::make_unique<AudioFile>(std::move(impl));
}

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioFile::~AudioFile() = default;

const std::string& AudioFile::path() const { return impl_->path; }

std::int64_t AudioFile::length() const { return impl_->info.frames; }

double AudioFile::sampleRate() const { return impl_->info.sampleRate; }

}  // namespace platform
