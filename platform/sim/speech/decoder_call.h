#pragma once

#include <pocketsphinx.h>

// pocketsphinx's allocator ends the whole process when memory runs out, unless it is given a
// place to jump back to. Every call into the decoder library goes through callDecoder(), which
// gives it one for the length of the call, so that running out is an error of that recognition.
//
// Thread-safety: any thread; the jump target is the library's one for the process, so calls take
// turns and a failing allocation only ever jumps back into the thread whose call it is in.

namespace platform::sim {

// Runs call(context) and answers true, or false when the library ran out of memory in it: what
// the call had built so far is lost, and must be neither used nor freed.
bool callDecoder(void (*call)(void* context), void* context);

// The same for a callable without arguments. It must own nothing with a destructor that the
// library's frames could be jumped over while it lives: plain values and pointers only.
template <typename Call>
bool callDecoder(Call& call) {
  return callDecoder([](void* context) { (*static_cast<Call*>(context))(); }, &call);
}

// Frees the decoder (none when null) and then the configuration it was made with, each in a call
// of its own, as freeing takes memory too: false when the library ran out in either, which
// leaves what that free had not reached unfreed.
bool freeDecoder(ps_decoder_t* decoder, cmd_ln_t* config);

}  // namespace platform::sim
