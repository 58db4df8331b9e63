#include "platform/sim/speech/decoder_call.h"

#include <ckd_alloc.h>

#include <csetjmp>
#include <mutex>

namespace platform::sim {

namespace {

// Held around each call: the library's jump target is its own, for the whole process.
std::mutex& decoderTurn() {
  static std::mutex* const mutex = new std::mutex;  // never destroyed: a decoder may outlive exit
  return *mutex;
}

// Between setjmp and the library's frames lives nothing with a destructor, as a jump back skips
// all of them.
bool callWithJumpBack(void (*call)(void*), void* context) {
  std::jmp_buf target;
  if (setjmp(target) != 0) {
    ckd_set_jump(nullptr, 0);
    return false;
  }
  ckd_set_jump(&target, 0);
  call(context);
  ckd_set_jump(nullptr, 0);
  return true;
}

}  // namespace

bool callDecoder(void (*call)(void* context), void* context) {
  const std::lock_guard turn(decoderTurn());
  return callWithJumpBack(call, context);
}

bool freeDecoder(ps_decoder_t* decoder, cmd_ln_t* config) {
  bool whole = true;
  if (decoder) {
    auto freeItself = [decoder] { ps_free(decoder); };
    whole = callDecoder(freeItself);
  }
  // The configuration is freed all the same: what the decoder's free had not reached holds a
  // reference of its own to it.
  auto freeConfiguration = [config] { cmd_ln_free_r(config); };
  return callDecoder(freeConfiguration) && whole;
}

}  // namespace platform::sim
