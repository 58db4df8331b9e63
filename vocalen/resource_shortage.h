#pragma once

#include <optional>
#include <string>

#include "platform/platform_error.h"
#include "vocalen/helper_error.h"

// Running short of the program's own descriptors or memory is a failure of the program's, for
// the one command it ends ("unavailable"), never the fault of the input it was working on.
//
// Thread-safety: plain functions.

namespace vocalen {

// The failure to answer when the system error says that descriptors or memory ran out while the
// program was doing what ("Could not read audio from /a.wav"), or none for any other error.
std::optional<HelperError> shortageFailure(const platform::PlatformError& error,
                                           const std::string& what);

}  // namespace vocalen
