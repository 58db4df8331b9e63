#pragma once

// Start-up of the runtime (threads, clocks, signals) for platform::initialize().

namespace platform::sim {

// Marks the calling thread as the main thread, reads which signals the runtime delivers (SIGTERM,
// and SIGHUP and SIGINT unless inherited ignored), blocks them in it and starts the runtime's own
// threads: the one that receives them, the deadline thread and the global queues' reserve of
// workers, so that no later async(), after() or timer needs a thread the system may no longer
// give; and makes the main run loop. Throws std::system_error when one of them cannot be had; a
// later call tries again.
// REQUIRES: called first before any other thread exists.
void initializeRuntime();

}  // namespace platform::sim
