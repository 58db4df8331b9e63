#pragma once

#include <string>
#include <vector>

#include "tamsel/capture/ndjson_emitter.h"

namespace tamsel {

// Exit statuses of the process.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRejected = 64;  // command line or a mode's set-up refused
inline constexpr int kExitFailed = 1;     // any other failure

// Parses the arguments (without the program path) and runs the chosen mode. Returns the exit
// status once a one-shot mode has written its event, or after the one "error" event of a
// rejected command line or a failed set-up; a long-running mode does not return.
// REQUIRES: main thread, after platform::initialize().
int runTamsel(const std::vector<std::string>& arguments, NDJSONEmitter& emitter);

}  // namespace tamsel
