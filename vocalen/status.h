#pragma once

#include <string>

#include "common/json.h"

// The engine status of a locale and the speech-recognition permission request.
//
// Thread-safety: run on the work task; each call asks the speech services afresh.

namespace vocalen {

// The complete "status" line for the --locale argument. Never fails.
common::Json statusLine(const std::string& localeArgument);

// Asks the user for speech recognition and returns once the system has answered (the answer is
// read again by statusLine()). No time limit.
void requestAuthorization();

}  // namespace vocalen
