#include "platform/sim/runtime/runtime_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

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
  try {
    return std::thread([shortName = name.substr(0, 15), body = std::move(body)] {
      pthread_setname_np(pthread_self(), shortName.c_str());
      body();
    });
  } catch (const std::system_error& error) {
    // The library's own text is only the errno's; say what could not be had.
    throw std::system_error(error.code(), "cannot start a thread");
  }
}

}  // namespace platform::sim::runtime
