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

void runShield(const ShieldMode&, NDJSONEmitter&) { unavailable("--shield"); }

}  // namespace tamsel
