#pragma once

#include "common/json.h"

// The one writer of standard output: JSON lines with sorted keys and "/" written plainly, each
// written whole under one process-wide lock. The final line of a run ends the process, its exit
// status 1 after an "error" line and 0 after any other; once a final line has taken the lock it
// keeps it, so nothing is written after it and a competing final line never appears. A final
// line still held up after kFinalLineGraceSeconds (by a progress line or its own write, to a host
// that stopped reading) ends the process with status 1: a line whose write had not begun is never
// written; one under way gives up, unless it is already whole, which the write alone decides, so
// a line that reached the host whole always ends the process with its own status.
//
// Thread-safety: every function may be called from any thread.

namespace vocalen::Output {

inline constexpr double kFinalLineGraceSeconds = 2;

// A line that is not final (progress). Nothing is written when it cannot be serialised.
void emit(const common::Json& line);

// Writes the final line and ends the process. A line that cannot be serialised is not written,
// and the exit status is still the one its "type" gives. When memory runs out before the line
// is on its way, the run ends as failOutOfMemory() ends it instead.
[[noreturn]] void finish(const common::Json& line);

// Finishes with {"code","message","type":"error"}, or as failOutOfMemory() when memory runs out
// for it.
[[noreturn]] void fail(const std::string& code, const std::string& message);

// Finishes with the error "unavailable" "Memory ran out before the request could finish.", a
// line made before the program runs, so that nothing is allocated to write it. Under the same
// rules as the other final lines: when another one holds the lock, that one ends the process,
// and this one, waiting at most the grace for the lock, then ends it with status 1; a host that
// takes nothing for the grace gets no line.
[[noreturn]] void failOutOfMemory() noexcept;

}  // namespace vocalen::Output
