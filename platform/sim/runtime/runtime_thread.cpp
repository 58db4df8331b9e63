#include "platform/sim/runtime/runtime_thread.h"

#include <pthread.h>
#include <signal.h>

#include "platform/sim/runtime/signal_hub.h"

namespace platform::sim::runtime {

std::thread startThread(const std::string& name, std::function<void()> body) {
  const sigset_t blocked = deliveredSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct Restore {
    sigset_t* mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
  } restore{&previous};
  return std::thread([shortName = name.substr(0, 15), body = std::move(body)] {
    pthread_setname_np(pthread_self(), shortName.c_str());
    body();
  });
}

}  // namespace platform::sim::runtime
