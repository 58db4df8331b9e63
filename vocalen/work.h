#pragma once

#include "platform/cancellation.h"
#include "vocalen/command_line.h"

// The one detached work task of a run: the command itself, ended by its final line.
//
// Thread-safety: runs on its own thread; the token is the work's handle for cancelling it.

namespace vocalen {

// Runs the command and finishes with its final line; a failure of install-assets or transcribe
// becomes the "error" line. Never returns.
[[noreturn]] void runWork(const Invocation& invocation,
                          const platform::CancellationToken& cancellation);

}  // namespace vocalen
