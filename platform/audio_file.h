#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Audio files opened for reading, in any format the system's audio services read.
//
// Thread-safety: an AudioFile may be used from one thread at a time. Not copyable.

namespace platform {

class AudioFile {
 public:
  class Impl;

  // Opens the file at the absolute path for reading. Throws PlatformError (with the system's
  // description of why) when the file is missing, unreadable or in no audio format the system
  // reads.
  static std::unique_ptr<AudioFile> openForReading(const std::string& path);

  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  const std::string& path() const;
  // The length in sample frames (0 for a file with a header and no samples).
  std::int64_t length() const;
  // Samples per second of the file.
  double sampleRate() const;

  explicit AudioFile(std::unique_ptr<Impl> impl);
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
