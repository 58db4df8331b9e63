#include "platform/sim/speech/speech_engine.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "common/address_space_test_support.h"
#include "common/sanitizer_test_support.h"
#include "platform/platform_error.h"
#include "platform/sim/speech/wave_layout.h"

namespace platform::sim {
namespace {

class SpeechSamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/simdesk-speech-XXXXXX";
    dir_ = ::mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A file (a 16-bit WAV unless another format is given) of a tone that differs per channel, so
  // that a frame mixed out of step shows.
  std::string write(int rate, int channels, sf_count_t frames,
                    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    const std::string path = dir_ + "/" + std::to_string(rate) + "-" + std::to_string(channels) +
                             "-" + std::to_string(frames) + "-" + std::to_string(format) + ".snd";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double frame = static_cast<double>(i / channels);
      samples[i] = static_cast<float>(0.4 * std::sin(frame * (0.01 + 0.03 * (i % channels))));
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
  }

  // The whole file converted at once: mixed, resampled in one call, then made 16-bit.
  static std::vector<std::int16_t> wholeFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<std::size_t>(info.frames));
    for (std::size_t f = 0; f < mono.size(); ++f) {
      float sum = 0;
      for (int c = 0; c < info.channels; ++c) sum += frames[f * info.channels + c];
      mono[f] = sum / static_cast<float>(info.channels);
    }
    std::vector<float> resampled = mono;
    if (info.samplerate != 16000 && !mono.empty()) {
      const double ratio = 16000.0 / info.samplerate;
      resampled.assign(static_cast<std::size_t>(std::ceil(mono.size() * ratio)) + 16, 0.0f);
      SRC_DATA data{};
      data.data_in = mono.data();
      data.input_frames = static_cast<long>(mono.size());
      data.data_out = resampled.data();
      data.output_frames = static_cast<long>(resampled.size());
      data.src_ratio = ratio;
      EXPECT_EQ(src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1), 0);
      resampled.resize(static_cast<std::size_t>(data.output_frames_gen));
    }
    std::vector<std::int16_t> samples(resampled.size());
    std::transform(resampled.begin(), resampled.end(), samples.begin(), [](float v) {
      return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    });
    return samples;
  }

  static std::vector<std::int16_t> readAll(SpeechSamples& samples, std::size_t blockSize) {
    std::vector<std::int16_t> all, block(blockSize);
    for (std::size_t n; (n = samples.read(block)) > 0;) {
      all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
      // Only the last block may come short.
      if (n < blockSize) {
        EXPECT_EQ(samples.read(block), 0u);
      }
    }
    return all;
  }

  std::string dir_;
};

// Many blocks of the file go by, on either side of the resampler, with lengths that end mid-block
// and reads that straddle the blocks: the stream is the whole file's conversion, to the last
// sample, and again after each rewind.
TEST_F(SpeechSamplesTest, ReadBlockByBlockTheyAreTheWholeFilesConversion) {
  struct Case {
    int rate, channels;
    sf_count_t frames;
  };
  const Case cases[] = {
      {16000, 1, 5 * 4096 + 123},
      {16000, 2, 4096},
      {44100, 2, 9 * 4096 + 7},
      {48000, 1, 4097},
      {8000, 3, 3 * 4096 - 1},
      {22050, 1, 1},
      {44100, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                 std::to_string(c.frames) + " frames");
    const std::string path = write(c.rate, c.channels, c.frames);
    const std::vector<std::int16_t> expected = wholeFile(path);
    SpeechSamples samples(path);
    for (std::size_t blockSize : {std::size_t{16000}, std::size_t{999}, std::size_t{1}}) {
      SCOPED_TRACE(blockSize);
      EXPECT_EQ(readAll(samples, blockSize), expected);
      // Back from the end, and from a peek at the first sample.
      samples.rewind();
      std::int16_t first = 0;
      samples.read({&first, 1});
      samples.rewind();
    }
  }
}

// Past either end of the resampler's range the file is refused when it is opened, in words a host
// can show; at each end it is still read.
TEST_F(SpeechSamplesTest, RatesOutsideTheResamplersRangeAreRefusedOnOpening) {
  for (const int rate : {1, 50, 62, 16000 * 256 + 1}) {
    SCOPED_TRACE(rate);
    const std::string path = write(rate, 1, 3);
    try {
      SpeechSamples samples(path);
      ADD_FAILURE() << "opened";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.localizedDescription(),
                "Audio sample rate " + std::to_string(rate) + " Hz is not supported");
    }
  }
  for (const int rate : {63, 16000 * 256}) {
    SCOPED_TRACE(rate);
    SpeechSamples samples(write(rate, 1, 3));
    std::int16_t block[4096];
    samples.read(block);
  }
}

// What libsndfile's own reader makes of the file, as the desktop answers it; and whether the
// desktop read the header itself.
void expectReadAsLibsndfileReadsIt(const std::string& path, bool headerReadHere) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  const AudioInfo audio = readAudioInfo(path);
  EXPECT_EQ(audio.frames, info.frames);
  EXPECT_EQ(audio.sampleRate, info.samplerate);
  EXPECT_EQ(audio.channels, info.channels);
  int channels = 0;
  EXPECT_EQ(readAudioSamples(path, channels), samples);
  EXPECT_EQ(channels, info.channels);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(readWaveLayout(fd).has_value(), headerReadHere);
  ::close(fd);
}

// Every file reads as libsndfile reads it, whether the desktop reads a WAV file's header itself
// and has libsndfile decode the samples or libsndfile reads the whole file: each encoding of a
// WAV file in either kind of format chunk, on one channel or more, one cut short and one with a
// chunk of odd length before its samples, and files of other kinds.
TEST_F(SpeechSamplesTest, EveryFileReadsAsLibsndfileReadsIt) {
  struct Case {
    const char* name;
    int format;
    int channels;
    bool headerReadHere;
  };
  const Case cases[] = {
      {"WAV unsigned 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, true},
      {"WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true},
      {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, true},
      {"WAV 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 3, true},
      {"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, true},
      {"WAV double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, true},
      {"WAV A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, true},
      {"WAV mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, true},
      {"extensible WAV 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, true},
      {"extensible WAV float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1, true},
      {"WAV IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, false},
      {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, false},
      {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectReadAsLibsndfileReadsIt(write(22050, c.channels, 3001, c.format), c.headerReadHere);
  }
  {
    SCOPED_TRACE("cut short, mid-frame");
    const std::string path = write(16000, 2, 3001);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1001);
    expectReadAsLibsndfileReadsIt(path, true);
  }
  {
    SCOPED_TRACE("a chunk of odd length before the samples");
    const std::string path = write(16000, 1, 3001);
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // After "RIFF", its size, "WAVE" and the 16-byte format chunk; and its padding byte.
    bytes.insert(12 + 8 + 16, std::string("junk\x03\0\0\0abc\0", 12));
    std::uint32_t riffSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, 4);
    riffSize += 12;
    std::memcpy(bytes.data() + 4, &riffSize, 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    expectReadAsLibsndfileReadsIt(path, true);
  }
}

// How opening a file ends, as the status of a process of its own.
constexpr int kRefused = 0;
constexpr int kOpened = 1;
constexpr int kOutOfMemory = 2;
constexpr int kNotHeldShort = 3;

// In this process, once holdShort() has held its memory short.
int openingUnder(const std::function<bool()>& holdShort, const std::string& path) {
  if (!holdShort()) return kNotHeldShort;
  try {
    SpeechSamples samples(path);
  } catch (const PlatformError&) {
    return kRefused;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOpened;
}

// With little room left to the process, a 1 Hz file is still refused as such: nothing is sized
// for its ratio before the refusal (its output block alone would take 250 MiB).
TEST_F(SpeechSamplesTest, ARefusedRateIsRefusedBeforeAnythingIsSized) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = write(1, 1, 3);
  auto littleRoom = [] { return common::testing::leaveAddressSpace(std::size_t{64} << 20); };
  EXPECT_EXIT(::_exit(openingUnder(littleRoom, path)), ::testing::ExitedWithCode(kRefused), "");
}

// Whatever little memory is left, a recording is opened or memory running out is said as such:
// never refused as the file's fault, nor a crash in libsndfile's reading of its header (whose list
// of chunks, when its first allocation fails, is written through a null pointer). Memory for small
// things only, a block given back once all the rest is spent, of every size up to what opening
// takes, so that memory runs out at each of the allocations on the way.
TEST_F(SpeechSamplesTest, AHeaderWithoutMemoryToReadItIsMemoryRunningOutNotTheFilesFault) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = write(16000, 1, 4096);
  auto smallThingsOnly = [](std::size_t room) {
    return [room] {
      void* const block = std::malloc(room);
      if (!block || !common::testing::leaveNoMemory()) return false;
      std::free(block);
      return true;
    };
  };
  auto openedOrOutOfMemory = [](int status) {
    return WIFEXITED(status) &&
           (WEXITSTATUS(status) == kOpened || WEXITSTATUS(status) == kOutOfMemory);
  };
  // Up to what opening takes, and below what glibc maps apart, so that the block goes back to
  // the heap.
  constexpr std::size_t kEnough = std::size_t{96} << 10;
  for (std::size_t room = 1 << 10; room < kEnough; room += 1 << 10) {
    SCOPED_TRACE(std::to_string(room >> 10) + " KiB");
    EXPECT_EXIT(::_exit(openingUnder(smallThingsOnly(room), path)), openedOrOutOfMemory, "");
  }
  EXPECT_EXIT(::_exit(openingUnder(smallThingsOnly(kEnough), path)),
              ::testing::ExitedWithCode(kOpened), "");
}

}  // namespace
}  // namespace platform::sim
