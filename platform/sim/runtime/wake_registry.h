#pragma once

// Everything in the runtime that waits for a deadline registers here, so that advanceClocks()
// can end every such wait at once. Private to the runtime.
//
// Thread-safety: every function may be called from any thread. wakeAllWaiters() calls the wake
// functions under the registry's own lock, so a wake function must not block and must not take a
// lock that is held while registering or unregistering.

namespace platform::sim::runtime {

using WakeFunction = void (*)(void* target);

// REQUIRES: target is not registered yet; it stays valid until unregisterWaiter(target) returns.
void registerWaiter(void* target, WakeFunction wake);
void unregisterWaiter(void* target);

// Calls the wake function of every registered target.
void wakeAllWaiters();

}  // namespace platform::sim::runtime
