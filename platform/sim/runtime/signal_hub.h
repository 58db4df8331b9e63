#pragma once

#include <signal.h>

#include <memory>
#include <vector>

#include "platform/sim/runtime/source_handler.h"

// Where received signals go: the one signal thread hands each delivered signal (SIGHUP, SIGINT,
// SIGTERM) to the handler of every resumed SignalSource for it. A signal that finds sources for it
// but none resumed waits (once, however often it came) for the next resume; one for which no source
// is left (none made, or every one cancelled) takes its default action. Private to the simulated
// desktop.
//
// Thread-safety: every function may be called from any thread.

namespace platform::sim::runtime {

// The signals the runtime delivers to signal sources: blocked in every thread, received by the
// signal thread alone.
sigset_t deliveredSignals();

// Starts the signal thread. REQUIRES: deliveredSignals() are blocked in every thread; called
// once.
void startSignalThread();

void signalSourceCreated(int signal);
// REQUIRES: each handler is resumed at most once.
void signalSourceResumed(int signal, const std::shared_ptr<SourceHandler>& handler);
// REQUIRES: called once for each created source, resumed or not.
void signalSourceCancelled(int signal, const std::shared_ptr<SourceHandler>& handler);
// The signals that have a source made and not cancelled, in ascending order: none of them takes
// its default action any more.
std::vector<int> claimedSignals();

}  // namespace platform::sim::runtime
