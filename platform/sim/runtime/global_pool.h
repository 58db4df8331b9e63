#pragma once

// The worker threads of the global queues. Private to the runtime.
//
// Thread-safety: may be called from any thread.

namespace platform::sim::runtime {

// Starts workers until the pool holds that many that never end, however long they stay idle.
// Throws std::system_error when a thread cannot start (those started stay).
void reserveGlobalWorkers(int workers);

}  // namespace platform::sim::runtime
