#include "platform/sim/speech/speech_engine.h"

#include <samplerate.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#include "common/address_space_test_support.h"
#include "common/sanitizer_test_support.h"
#include "platform/platform_error.h"

namespace platform::sim {
namespace {

class SpeechSamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/simdesk-speech-XXXXXX";
    dir_ = ::mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A 16-bit WAV of a tone that differs per channel, so that a frame mixed out of step shows.
  std::string write(int rate, int channels, sf_count_t frames) {
    const std::string path = dir_ + "/" + std::to_string(rate) + "-" + std::to_string(channels) +
                             "-" + std::to_string(frames) + ".wav";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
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

// libsndfile's own allocations for the header failing would refuse the file, or crash in what it
// leaves unchecked: memory running out is said as such before the library is called.
TEST_F(SpeechSamplesTest, AHeaderWithoutMemoryToReadItIsMemoryRunningOutNotTheFilesFault) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = write(16000, 1, 4096);
  // Memory for small things only: a block given back once all the rest is spent.
  auto smallThingsOnly = [] {
    void* const small = std::malloc(4096);
    if (!small || !common::testing::leaveNoMemory()) return false;
    std::free(small);
    return true;
  };
  EXPECT_EXIT(::_exit(openingUnder(smallThingsOnly, path)), ::testing::ExitedWithCode(kOutOfMemory),
              "");
}

}  // namespace
}  // namespace platform::sim
