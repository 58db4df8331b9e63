#pragma once

#include <string>

#include "common/json.h"
#include "platform/cancellation.h"

// File transcription: one recorded audio file to one text, on the device, with the engine that
// engine selection chooses.
//
// Thread-safety: run on the work task; the recognizer's handler and the analyzer's result
// collector run beside it.

namespace vocalen {

// The complete "result" line. Throws HelperError for every expected failure, and the platform's
// own errors (PlatformError, CancellationError) unchanged.
common::Json transcribe(const std::string& inputPath, const std::string& localeArgument,
                        const platform::CancellationToken& cancellation);

}  // namespace vocalen
