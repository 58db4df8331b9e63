#pragma once

#include <functional>
#include <string>
#include <thread>

// Starts the runtime's own threads (queue workers, the deadline thread, the signal thread).
// Private to the runtime.
//
// Thread-safety: may be called from any thread.

namespace platform::sim::runtime {

// A thread named for what it does (the name is cut to the kernel's 15 bytes) that starts with
// the delivered signals (deliveredSignals()) blocked, as if initializeRuntime() had run before
// it, so that no runtime thread ever takes a signal meant for a SignalSource. Throws
// std::system_error ("cannot start a thread: " and the errno's text) when the system has no
// thread left to give.
std::thread startThread(const std::string& name, std::function<void()> body);

}  // namespace platform::sim::runtime
