#pragma once

#include <functional>

// Threads of the programs' own (tap threads, readers), each started for one piece of work and
// left to end by itself.
//
// Thread-safety: may be called from any thread.

namespace common {

// Runs body on a new detached thread. Throws std::system_error ("cannot start a thread: " and the
// system's reason) when the system gives no thread: the work that wanted it fails with that.
void startDetachedThread(std::function<void()> body);

}  // namespace common
