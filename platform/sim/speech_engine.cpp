#include "platform/sim/speech_engine.h"

#include <fcntl.h>
#include <pocketsphinx.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/speech.h"

namespace platform::sim {

namespace {

constexpr const char* kAudioErrorDomain = "AudioFileErrorDomain";
constexpr double kDecoderRate = 16000;

// Why the file cannot be opened at all, as the system words it; empty when it can.
std::string openProblem(const std::string& path, int& code) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    code = errno;
    return std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    code = EISDIR;
    return std::strerror(EISDIR);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    code = errno;
    return std::strerror(errno);
  }
  ::close(fd);
  return "";
}

struct SoundFile {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  ~SoundFile() {
    if (file) sf_close(file);
  }
};

std::unique_ptr<SoundFile> openSound(const std::string& path) {
  int code = 0;
  const std::string problem = openProblem(path, code);
  if (!problem.empty()) throw PlatformError(kAudioErrorDomain, code, problem);
  auto sound = std::make_unique<SoundFile>();
  sound->file = sf_open(path.c_str(), SFM_READ, &sound->info);
  if (!sound->file) {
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
  std::vector<float> block(4096 * static_cast<std::size_t>(channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(sound->file, block.data(), 4096);
    if (got <= 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + got * channels);
  }
  return samples;
}

std::vector<std::int16_t> readSpeechSamples(const std::string& path) {
  const auto sound = openSound(path);
  const int channels = std::max(1, sound->info.channels);
  std::vector<float> mono;
  std::vector<float> block(4096 * static_cast<std::size_t>(channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(sound->file, block.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t frame = 0; frame < got; ++frame) {
      float sum = 0;
      for (int c = 0; c < channels; ++c)
        sum += block[static_cast<std::size_t>(frame * channels + c)];
      mono.push_back(sum / static_cast<float>(channels));
    }
  }
  std::vector<float> resampled = mono;
  const double rate = sound->info.samplerate;
  if (rate > 0 && rate != kDecoderRate && !mono.empty()) {
    const double ratio = kDecoderRate / rate;
    resampled.assign(static_cast<std::size_t>(std::ceil(mono.size() * ratio)) + 16, 0.0f);
    SRC_DATA data{};
    data.data_in = mono.data();
    data.input_frames = static_cast<long>(mono.size());
    data.data_out = resampled.data();
    data.output_frames = static_cast<long>(resampled.size());
    data.src_ratio = ratio;
    const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
    if (error != 0) throw PlatformError(kAudioErrorDomain, error, src_strerror(error));
    resampled.resize(static_cast<std::size_t>(data.output_frames_gen));
  }
  std::vector<std::int16_t> samples(resampled.size());
  std::transform(resampled.begin(), resampled.end(), samples.begin(), [](float v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
  });
  return samples;
}

std::string systemSpeechModelDirectory() { return "/usr/share/pocketsphinx/model/en-us"; }

SpeechModelFiles speechModelUnder(const std::string& directory) {
  return SpeechModelFiles{directory + "/en-us", directory + "/en-us.lm.bin",
                          directory + "/cmudict-en-us.dict"};
}

SpeechModelFiles systemSpeechModel() { return speechModelUnder(systemSpeechModelDirectory()); }

std::string recognizeSpeech(const std::vector<std::int16_t>& samples, const SpeechModelFiles& model,
                            const CancellationToken* cancellation) {
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(),
                                 "-lm", model.languageModel.c_str(), "-dict",
                                 model.dictionary.c_str(), "-logfn", "/dev/null", nullptr);
  if (!config) {
    throw PlatformError(kSpeechErrorDomain, 1, "The speech model could not be loaded.");
  }
  ps_decoder_t* decoder = ps_init(config);
  if (!decoder) {
    cmd_ln_free_r(config);
    throw PlatformError(kSpeechErrorDomain, 1, "The speech model could not be loaded.");
  }
  struct Release {
    ps_decoder_t* decoder;
    cmd_ln_t* config;
    ~Release() {
      ps_free(decoder);
      cmd_ln_free_r(config);
    }
  } release{decoder, config};

  ps_start_utt(decoder);
  constexpr std::size_t kBlock = 16000;
  for (std::size_t at = 0; at < samples.size(); at += kBlock) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::size_t count = std::min(kBlock, samples.size() - at);
    ps_process_raw(decoder, samples.data() + at, count, FALSE, FALSE);
  }
  ps_end_utt(decoder);
  int32 score = 0;
  const char* hypothesis = ps_get_hyp(decoder, &score);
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
