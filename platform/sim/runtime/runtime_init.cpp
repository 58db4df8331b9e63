#include "platform/sim/runtime/runtime_init.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>

#include "platform/run_loop.h"
#include "platform/sim/runtime/global_pool.h"
#include "platform/sim/runtime/main_thread.h"
#include "platform/sim/runtime/signal_hub.h"
#include "platform/sim/runtime/timer_service.h"

namespace platform::sim {
namespace {

// Workers of the global queues that are there before the first block and never end: enough for
// a reader that never returns, a handler of a signal or a deadline, and a block that waits for
// another one, when the system gives no thread beyond them.
constexpr int kReservedGlobalWorkers = 4;

}  // namespace

// A second call only starts what a first one could not, so a test fixture and
// platform::initialize() may both call it.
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
  });
  RunLoop::main();  // its wake-up descriptor, before the program takes them all
  runtime::startSignalThread();
  runtime::TimerService::shared().start();
  runtime::reserveGlobalWorkers(kReservedGlobalWorkers);
}

}  // namespace platform::sim
