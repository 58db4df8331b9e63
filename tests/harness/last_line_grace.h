#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/harness/program.h"

// A host that stopped reading while a program's last line was on its way, and reads again at
// some moment around the end of the line's grace. Whatever the moment, the host must get the
// whole line and its status, or no whole line and status 1. The program's end is held up
// (Program::holdEnd()), as a slow exit would be, so that a line let through after the program
// decided to end shows.
//
// Thread-safety: as Program.

namespace harness {

struct LastLineMoment {
  const char* name;
  bool readWithinTheGrace = false;
  bool readAsTheEndIsSent = false;  // with the advance past the grace, before its answer
  // Real time after that advance is answered, when the host reads then.
  std::optional<double> readAfterTheAnswer;
  // The host reads once the program has begun to end: otherwise the program's own order decides.
  bool readOnceEnding() const {
    return !readWithinTheGrace && !readAsTheEndIsSent && !readAfterTheAnswer;
  }
};

// Within the grace (the whole line comes), once the program has begun to end (none comes), and
// at moments as the grace runs out that take either way: from the host's read before the
// program takes the advance to one after the grace's timer has run, its latency being a few
// milliseconds of real time.
const std::vector<LastLineMoment>& lastLineMoments();

// For a program whose last line's write waits for the host (Program::stallStdout()), its grace
// begun at most `slackSeconds` of the clock ago: shows the program still running 0.1 s before
// the grace runs out, reads at the moment, and checks what the host got until the program's end:
// one line and the status, or no line and 1. Returns the line, for the caller to check.
std::optional<std::string> expectTheLastLineWholeWithItsStatusOrNotAtAll(
    Program& program, const LastLineMoment& moment, double graceSeconds, double slackSeconds,
    int status);

}  // namespace harness
