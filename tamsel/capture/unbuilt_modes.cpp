// The modes this build does not have yet. Each ends the process with "helper_failed" and status
// 1 before it changes anything; a mode's own file replaces its entry here.

#include <stdexcept>
#include <string>

#include "tamsel/capture/modes.h"

namespace tamsel {

namespace {

[[noreturn]] void unavailable(const char* flag) {
  throw std::runtime_error(std::string("The ") + flag + " mode is not available in this build.");
}

}  // namespace

void runAudioLevel(const AudioLevelMode&, NDJSONEmitter&) { unavailable("--audio-level"); }
void runShield(const ShieldMode&, NDJSONEmitter&) { unavailable("--shield"); }
void runListAudioInputs(const ListAudioInputsMode&, NDJSONEmitter&) {
  unavailable("--list-audio-inputs");
}

}  // namespace tamsel
