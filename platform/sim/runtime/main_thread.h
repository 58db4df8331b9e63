#pragma once

#include <sys/types.h>

// Which thread is the main thread. Private to the runtime; platform::isMainThread() is the public
// face.
//
// The main thread is the one that called initializeRuntime(). In a process that never calls it
// (a unit test binary, for one) it is the process's initial thread, the one that runs main(), so
// that RunLoop::main() and mainQueue() work there without any set-up.
//
// Thread-safety: every function may be called from any thread.

namespace platform::sim::runtime {

// The kernel's id of the calling thread.
pid_t currentThreadId();

// Makes the calling thread the main thread.
void markMainThread();

}  // namespace platform::sim::runtime
