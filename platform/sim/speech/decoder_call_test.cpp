#include "platform/sim/speech/decoder_call.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/address_space_test_support.h"
#include "common/sanitizer_test_support.h"
#include "platform/sim/speech/speech_engine.h"

namespace platform::sim {
namespace {

// In this process: a decoder made, every byte of memory then taken, and the decoder freed. 0 when
// the free ran out and came back, 1 when it had all it needed, 2 when the decoder could not be
// made.
int freeWithoutMemory() {
  const SpeechModelFiles model = systemSpeechModel();
  const char* const hmm = model.acousticModel.c_str();
  const char* const lm = model.languageModel.c_str();
  const char* const dict = model.dictionary.c_str();
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;
  auto make = [&] {
    config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm, "-lm", lm, "-dict", dict, "-logfn",
                         "/dev/null", nullptr);
    if (config) decoder = ps_init(config);
  };
  if (!callDecoder(make) || !decoder) return 2;
  if (!common::testing::leaveNoMemory()) return 2;
  return freeDecoder(decoder, config) ? 1 : 0;
}

// Freeing a decoder takes memory (the library lists what it frees): without any, the library's
// allocator would end the process with status 255.
TEST(DecoderCallTest, AFreeThatRunsOutOfMemoryComesBack) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(::_exit(freeWithoutMemory()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::sim
