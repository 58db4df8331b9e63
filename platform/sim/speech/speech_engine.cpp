#include "platform/sim/speech/speech_engine.h"

#include <fcntl.h>
#include <pocketsphinx.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "platform/sim/runtime/own_descriptor.h"
#include "platform/sim/speech/decoder_call.h"
#include "platform/sim/speech/speech_asset_store.h"
#include "platform/sim/speech/wave_layout.h"
#include "platform/speech.h"

namespace platform::sim {

namespace {

constexpr const char* kAudioErrorDomain = "AudioFileErrorDomain";
// Room for every thread that reports the failure to take a little more (a thread whose heap is
// full falls back to mapping a megabyte at a time).
constexpr std::size_t kMemoryReserve = 8 << 20;
constexpr double kDecoderRate = 16000;
constexpr sf_count_t kBlockFrames = 4096;
constexpr std::int64_t kUnsupportedDataFormat = 0x666d743f;  // 'fmt?', as the system answers
// libsndfile's error for an allocation of its own that failed (SFE_MALLOC_FAILED).
constexpr int kLibraryOutOfMemory = 17;

// The file opened for reading; throws PlatformError (the system's domain for its errors, errno
// and its reason) when it cannot be.
int openForReading(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw PlatformError(kPosixErrorDomain, EISDIR, std::strerror(EISDIR));
  }
  const int fd = ownDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd < 0) throw PlatformError(kPosixErrorDomain, errno, std::strerror(errno));
  return fd;
}

// The decoder opens the model's files itself and says only that it failed: the errno it leaves
// tells a shortage of descriptors from a model that is not right.
[[noreturn]] void failLoading() {
  const int error = errno;
  if (error == ENOMEM) throw std::bad_alloc();
  if (isResourceShortage(error)) {
    throw PlatformError(kSpeechErrorDomain, 1,
                        "The speech model could not be loaded: " + descriptorsRanOut(error) + ".");
  }
  throw PlatformError(kSpeechErrorDomain, 1, "The speech model could not be loaded.");
}

// The part of a file that libsndfile reads as raw samples, at offsets of its own.
struct SampleRange {
  int fd = -1;
  sf_count_t start = 0;
  sf_count_t length = 0;
  sf_count_t position = 0;  // from start
};

SF_VIRTUAL_IO sampleRangeIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* range) { return static_cast<SampleRange*>(range)->length; };
  io.seek = [](sf_count_t offset, int whence, void* range) -> sf_count_t {
    auto& r = *static_cast<SampleRange*>(range);
    const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r.position : r.length;
    if (from + offset < 0) return -1;
    return r.position = from + offset;
  };
  io.read = [](void* into, sf_count_t bytes, void* range) -> sf_count_t {
    auto& r = *static_cast<SampleRange*>(range);
    sf_count_t done = 0;
    while (done < bytes && r.position < r.length) {
      const ssize_t got =
          ::pread(r.fd, static_cast<char*>(into) + done,
                  static_cast<std::size_t>(std::min(bytes - done, r.length - r.position)),
                  r.start + r.position);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += got;
      r.position += got;
    }
    return done;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* range) { return static_cast<SampleRange*>(range)->position; };
  return io;
}

struct SoundFile {
  SampleRange range;  // its descriptor is the file's
  SNDFILE* file = nullptr;
  SF_INFO info{};
  ~SoundFile() {
    if (file) sf_close(file);
    if (range.fd >= 0) ::close(range.fd);
  }
};

// A WAV file's header is read here and its samples handed to libsndfile raw (wave_layout.h):
// libsndfile's own readers of chunked headers can crash when memory runs out, its raw samples
// only fail. Every other file goes to libsndfile's readers.
std::unique_ptr<SoundFile> openSound(const std::string& path) {
  auto sound = std::make_unique<SoundFile>();
  sound->range.fd = openForReading(path);
  if (const std::optional<WaveLayout> layout = readWaveLayout(sound->range.fd)) {
    sound->range.start = layout->dataOffset;
    sound->range.length = layout->dataBytes;
    sound->info.format = layout->format;
    sound->info.channels = layout->channels;
    sound->info.samplerate = layout->sampleRate;
    SF_VIRTUAL_IO io = sampleRangeIo();  // copied by the library
    sound->file = sf_open_virtual(&io, SFM_READ, &sound->info, &sound->range);
  } else {
    sound->file = sf_open_fd(sound->range.fd, SFM_READ, &sound->info, SF_FALSE);
  }
  if (!sound->file) {
    if (sf_error(nullptr) == kLibraryOutOfMemory) throw std::bad_alloc();
    throw PlatformError(kAudioErrorDomain, sf_error(nullptr),
                        "The file is not in an audio format that can be read (" +
                            std::string(sf_strerror(nullptr)) + ")");
  }
  return sound;
}

}  // namespace

AudioInfo readAudioInfo(const std::string& path) {
  const auto sound = openSound(path);
  return AudioInfo{sound->info.frames, static_cast<double>(sound->info.samplerate),
                   sound->info.channels};
}

std::vector<float> readAudioSamples(const std::string& path, int& channels) {
  const auto sound = openSound(path);
  channels = std::max(1, sound->info.channels);
  std::vector<float> samples;
  std::vector<float> block(kBlockFrames * static_cast<std::size_t>(channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(sound->file, block.data(), kBlockFrames);
    if (got <= 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + got * channels);
  }
  return samples;
}

// The file as 16 kHz mono float, one block of its frames at a time; the resampler, when the file
// has another rate, is fed those blocks and told of the end with the last.
struct SpeechSamples::Stream {
  std::unique_ptr<SoundFile> sound;
  int channels = 1;
  SRC_STATE* resampler = nullptr;
  double ratio = 1;
  std::vector<float> frames;  // one block as read, interleaved
  std::vector<float> mono;    // the block mixed to mono, waiting for the resampler
  std::size_t monoAt = 0, monoEnd = 0;
  bool fileEnded = false;
  bool anyFrame = false;      // whether the file gave a frame at all
  std::vector<float> output;  // at 16 kHz, waiting to be converted
  std::size_t outputAt = 0, outputEnd = 0;

  ~Stream() {
    if (resampler) src_delete(resampler);
  }

  // Reads and mixes the next block into mono; false at the end of the file.
  bool readBlock() {
    const sf_count_t got = sf_readf_float(sound->file, frames.data(), kBlockFrames);
    monoAt = 0;
    monoEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    for (std::size_t frame = 0; frame < monoEnd; ++frame) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += frames[frame * channels + c];
      mono[frame] = sum / static_cast<float>(channels);
    }
    anyFrame = anyFrame || monoEnd > 0;
    return monoEnd > 0;
  }

  // Makes more 16 kHz output; false once there is none left.
  bool refill() {
    outputAt = outputEnd = 0;
    if (!resampler) {
      if (!readBlock()) return false;
      std::copy_n(mono.begin(), monoEnd, output.begin());
      outputEnd = monoEnd;
      return true;
    }
    for (;;) {
      if (monoAt == monoEnd && !fileEnded) fileEnded = !readBlock();
      // Nothing to flush from a file without frames.
      if (fileEnded && !anyFrame) return false;
      SRC_DATA data{};
      data.data_in = mono.data() + monoAt;
      data.input_frames = static_cast<long>(monoEnd - monoAt);
      data.data_out = output.data();
      data.output_frames = static_cast<long>(output.size());
      data.src_ratio = ratio;
      data.end_of_input = fileEnded ? 1 : 0;
      const int error = src_process(resampler, &data);
      if (error != 0) throw PlatformError(kAudioErrorDomain, error, src_strerror(error));
      monoAt += static_cast<std::size_t>(data.input_frames_used);
      outputEnd = static_cast<std::size_t>(data.output_frames_gen);
      if (outputEnd > 0) return true;
      if (fileEnded && monoAt == monoEnd) return false;
    }
  }

  void restart() {
    if (sf_seek(sound->file, 0, SEEK_SET) < 0) {
      throw PlatformError(kAudioErrorDomain, sf_error(sound->file), sf_strerror(sound->file));
    }
    if (resampler) src_reset(resampler);
    monoAt = monoEnd = outputAt = outputEnd = 0;
    fileEnded = anyFrame = false;
  }
};

SpeechSamples::SpeechSamples(const std::string& path) : stream_(std::make_unique<Stream>()) {
  Stream& s = *stream_;
  s.sound = openSound(path);
  const int rate = s.sound->info.samplerate;
  const bool resampled = rate > 0 && rate != kDecoderRate;
  // Checked before anything is sized: the output block grows with the ratio, to hundreds of
  // megabytes at rates the resampler refuses anyway.
  if (resampled && !src_is_valid_ratio(kDecoderRate / rate)) {
    throw PlatformError(kAudioErrorDomain, kUnsupportedDataFormat,
                        "Audio sample rate " + std::to_string(rate) + " Hz is not supported");
  }
  s.channels = std::max(1, s.sound->info.channels);
  s.frames.resize(kBlockFrames * static_cast<std::size_t>(s.channels));
  s.mono.resize(kBlockFrames);
  if (resampled) {
    s.ratio = kDecoderRate / rate;
    int error = 0;
    s.resampler = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!s.resampler) throw PlatformError(kAudioErrorDomain, error, src_strerror(error));
    s.output.resize(static_cast<std::size_t>(std::ceil(kBlockFrames * s.ratio)) + 16);
  } else {
    s.output.resize(kBlockFrames);
  }
}

SpeechSamples::~SpeechSamples() = default;

std::size_t SpeechSamples::read(std::span<std::int16_t> block) {
  Stream& s = *stream_;
  std::size_t filled = 0;
  while (filled < block.size()) {
    if (s.outputAt == s.outputEnd && !s.refill()) break;
    const std::size_t count = std::min(block.size() - filled, s.outputEnd - s.outputAt);
    std::transform(
        s.output.begin() + s.outputAt, s.output.begin() + s.outputAt + count,
        block.begin() + filled, [](float v) {
          return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        });
    s.outputAt += count;
    filled += count;
  }
  return filled;
}

void SpeechSamples::rewind() { stream_->restart(); }

std::string systemSpeechModelDirectory() { return "/usr/share/pocketsphinx/model/en-us"; }

SpeechModelFiles speechModelUnder(const std::string& directory) {
  return SpeechModelFiles{directory + "/en-us", directory + "/en-us.lm.bin",
                          directory + "/cmudict-en-us.dict"};
}

SpeechModelFiles systemSpeechModel() { return speechModelUnder(systemSpeechModelDirectory()); }

const std::vector<std::string>& speechModelFileNames() {
  static const std::vector<std::string> names{
      "cmudict-en-us.dict", "en-us.lm.bin",    "en-us/feat.params", "en-us/mdef",
      "en-us/means",        "en-us/noisedict", "en-us/sendump",     "en-us/transition_matrices",
      "en-us/variances"};
  return names;
}

std::string recognizeSpeech(SpeechSamples& samples, const SpeechModelFiles& model,
                            const CancellationToken* cancellation) {
  // Given back when the library runs out, so that the failure can still be told: what the
  // library had built by then is lost to it. Never touched: what runs out is address space.
  std::unique_ptr<char[]> reserve(new char[kMemoryReserve]);
  auto outOfMemory = [&reserve] {
    reserve.reset();
    return std::bad_alloc();
  };
  const char* const hmm = model.acousticModel.c_str();
  const char* const lm = model.languageModel.c_str();
  const char* const dict = model.dictionary.c_str();
  cmd_ln_t* config = nullptr;
  auto configure = [&] {
    config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm, "-lm", lm, "-dict", dict, "-logfn",
                         "/dev/null", nullptr);
  };
  errno = 0;  // what is left of it after a failure tells why (failLoading())
  if (!callDecoder(configure)) throw outOfMemory();
  if (!config) failLoading();
  struct Release {
    ps_decoder_t* decoder = nullptr;  // none once the library ran out in it
    cmd_ln_t* config;
    ~Release() { freeDecoder(decoder, config); }
  } release{nullptr, config};
  ps_decoder_t* decoder = nullptr;
  auto load = [&] { decoder = ps_init(config); };
  errno = 0;
  if (!callDecoder(load)) throw outOfMemory();
  if (!decoder) failLoading();
  release.decoder = decoder;

  auto decode = [&](auto step) {
    if (!callDecoder(step)) {
      release.decoder = nullptr;
      throw outOfMemory();
    }
  };
  auto start = [&] { ps_start_utt(decoder); };
  decode(start);
  std::vector<std::int16_t> block(16000);
  for (std::size_t count; (count = samples.read(block)) > 0;) {
    if (cancellation) cancellation->throwIfCancelled();
    auto process = [&] { ps_process_raw(decoder, block.data(), count, FALSE, FALSE); };
    decode(process);
  }
  const char* hypothesis = nullptr;
  auto end = [&] {
    ps_end_utt(decoder);
    int32 score = 0;
    hypothesis = ps_get_hyp(decoder, &score);
  };
  decode(end);
  std::string words;
  if (hypothesis) {
    // Fillers and silences never reach the hypothesis; collapse any doubled blanks.
    for (const char* c = hypothesis; *c; ++c) {
      if (*c == ' ' && (words.empty() || words.back() == ' ')) continue;
      words.push_back(*c);
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
  }
  return words;
}

std::string presentTranscript(const std::string& words, bool punctuation) {
  std::string text = words;
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  if (punctuation && !text.empty()) text += ".";
  return text;
}

}  // namespace platform::sim
