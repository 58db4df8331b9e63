#pragma once

// Start-up of the runtime (threads, clocks, signals) for platform::initialize().

namespace platform::sim {

// Marks the calling thread as the main thread, reads which signals the runtime delivers (SIGTERM,
// and SIGHUP and SIGINT unless inherited ignored), blocks them in it and starts the one thread
// that receives them. REQUIRES: called once, before any other thread exists.
void initializeRuntime();

}  // namespace platform::sim
