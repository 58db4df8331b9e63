#pragma once

// Start-up and end of the platform layer for one process.
//
// Thread-safety: initialize() once, first thing in main, before any other thread exists;
// exitImmediately() from any thread.

namespace platform {

// Prepares the platform for this process: marks the calling thread as the main thread, blocks
// SIGHUP, SIGINT and SIGTERM in it (so every later thread inherits the mask and only a
// SignalSource receives them; a blocked signal that no source claims ends the process as its
// default action would), and brings up the system services. SIGHUP or SIGINT that the process
// started with ignored (nohup, a shell's background job) is neither blocked nor delivered and
// stays ignored; SIGTERM is blocked whatever it started as. On the simulated desktop this loads the
// scenario named by SIMDESK_SCENARIO (the built-in default without it) and, when SIMDESK_CONTROL is
// set, listens on that control socket before returning. A scenario or socket that cannot be set up
// ends the process with a message on standard error and exit status 70. Every thread the platform
// itself needs later (its signal, timer and worker threads, those of the system's own services)
// starts here: throws std::system_error ("cannot start a thread: ...") when the system gives too
// few, for the program to report in its own words before it ends.
void initialize();

// True on the thread that called initialize().
bool isMainThread();

// Ends the process at once with the status, from any thread, as the system's _exit does: no
// exit handlers, static destructors or stdio flushes run, so threads that are still running
// never meet torn-down state. What the process wrote to its descriptors is kept. On the
// simulated desktop the answers to control commands already under way are sent first, as for
// exit().
[[noreturn]] void exitImmediately(int status);

}  // namespace platform
