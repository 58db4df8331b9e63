#pragma once

#include <signal.h>

#include <memory>
#include <vector>

#include "platform/sim/runtime/source_handler.h"

// Where received signals go: the one signal thread hands each delivered signal (SIGTERM, and
// SIGHUP and SIGINT unless the process started with them ignored) to the handler of every resumed
// SignalSource for it. A signal that finds sources for it but none resumed waits (once, however
// often it came) for the next resume; one for which no source is left (none made, or every one
// cancelled) takes its default action. SIGHUP or SIGINT ignored at start is left alone: never
// blocked, never delivered, and still ignored, so a source made for it never fires. Private to
// the simulated desktop.
//
// Thread-safety: every function may be called from any thread.

namespace platform::sim::runtime {

// The signals the runtime delivers to signal sources: blocked in every thread, received by the
// signal thread alone. The same set for the life of the process, read from the dispositions the
// process inherited by the first call, which initializeRuntime() makes before any thread exists.
sigset_t deliveredSignals();
// SIGHUP and SIGINT when the process started with them ignored, read with deliveredSignals(): the
// runtime leaves them ignored and unblocked.
sigset_t ignoredAtStart();

// Starts the signal thread unless it runs. Throws std::system_error when it cannot start.
// REQUIRES: deliveredSignals() are blocked in every thread.
void startSignalThread();

void signalSourceCreated(int signal);
// REQUIRES: each handler is resumed at most once.
void signalSourceResumed(int signal, const std::shared_ptr<SourceHandler>& handler);
// REQUIRES: called once for each created source, resumed or not.
void signalSourceCancelled(int signal, const std::shared_ptr<SourceHandler>& handler);
// The delivered signals that have a source made and not cancelled, in ascending order: each now
// reaches its sources instead of taking its default action. A source for a signal the process
// started with ignored is not counted: that signal never reaches it.
std::vector<int> claimedSignals();

}  // namespace platform::sim::runtime
