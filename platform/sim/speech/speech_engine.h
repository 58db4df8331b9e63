#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/cancellation.h"

// The on-device recogniser behind the simulated speech services: audio files read with
// libsndfile, resampled to 16 kHz mono with libsamplerate and decoded by pocketsphinx with its US
// English model.
//
// Thread-safety: every function may be called from any thread; each decode has its own decoder.

namespace platform::sim {

struct AudioInfo {
  std::int64_t frames = 0;
  double sampleRate = 0;
  int channels = 0;
};

// What the file holds. Throws PlatformError with the reason when it cannot be read as audio.
AudioInfo readAudioInfo(const std::string& path);

// The file's samples as they are, interleaved, with its channel count. Throws PlatformError as
// readAudioInfo().
std::vector<float> readAudioSamples(const std::string& path, int& channels);

// A file's samples as 16 kHz mono 16-bit, read, mixed, resampled and converted a block at a
// time, so that what it holds does not grow with the length of the recording. Used from one
// thread at a time. Not copyable.
class SpeechSamples {
 public:
  // Opens the file. Throws PlatformError as readAudioInfo().
  explicit SpeechSamples(const std::string& path);
  ~SpeechSamples();
  SpeechSamples(const SpeechSamples&) = delete;
  SpeechSamples& operator=(const SpeechSamples&) = delete;

  // Fills the block with the next samples and returns how many: fewer than it holds only at the
  // end, 0 once every sample has been read. Throws PlatformError when resampling fails.
  std::size_t read(std::span<std::int16_t> block);
  // Starts again from the first sample.
  void rewind();

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

// The files of one recognition model.
struct SpeechModelFiles {
  std::string acousticModel;  // directory
  std::string languageModel;
  std::string dictionary;
};

// The directory where the system keeps the model; the asset store keeps copies laid out the same.
std::string systemSpeechModelDirectory();
SpeechModelFiles speechModelUnder(const std::string& directory);
SpeechModelFiles systemSpeechModel();
// What the decoder reads of a model directory, relative to it: an installed model holds each.
const std::vector<std::string>& speechModelFileNames();

// The words recognised in the samples still to be read, lower case, separated by single spaces;
// empty when none. Reads them a block at a time and checks the token between blocks. Throws
// PlatformError when the model cannot be loaded (descriptors running out said as such),
// std::bad_alloc when memory runs out, CancellationError once cancelled.
std::string recognizeSpeech(SpeechSamples& samples, const SpeechModelFiles& model,
                            const CancellationToken* cancellation = nullptr);

// A recognised text as the speech services present it: first letter capitalised and, with
// punctuation, a closing full stop.
std::string presentTranscript(const std::string& words, bool punctuation);

}  // namespace platform::sim
