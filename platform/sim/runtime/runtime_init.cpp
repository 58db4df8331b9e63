#include "platform/sim/runtime/runtime_init.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>

#include "platform/sim/runtime/main_thread.h"
#include "platform/sim/runtime/signal_hub.h"

namespace platform::sim {

// A second call does nothing, so a test fixture and platform::initialize() may both call it.
void initializeRuntime() {
  static std::once_flag once;
  std::call_once(once, [] {
    runtime::markMainThread();
    // The first call: what the process inherited is read here, while no thread can change it.
    const sigset_t blocked = runtime::deliveredSignals();
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // One that came blocked as well (a parent's mask, as a death test's child has) would wait
    // pending, unseen; unblocked, the kernel drops it as it comes.
    const sigset_t ignored = runtime::ignoredAtStart();
    pthread_sigmask(SIG_UNBLOCK, &ignored, nullptr);
    runtime::startSignalThread();
  });
}

}  // namespace platform::sim
