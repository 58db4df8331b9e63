#include "platform/sim/runtime/signal_hub.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sim/runtime/runtime_thread.h"

namespace platform::sim::runtime {
namespace {

struct Claims {
  int live = 0;  // sources made and not cancelled
  bool pending = false;
  std::vector<std::shared_ptr<SourceHandler>> resumed;
};

struct Hub {
  std::mutex mutex;
  std::map<int, Claims> claims;
};

Hub& hub() {
  static Hub* const instance = new Hub;
  return *instance;
}

struct Inherited {
  sigset_t delivered;
  sigset_t ignored;
};

const Inherited& inherited() {
  static const Inherited sets = [] {
    Inherited read;
    sigemptyset(&read.delivered);
    sigemptyset(&read.ignored);
    // The host's way to end a helper: it keeps its meaning whatever the parent set it to.
    sigaddset(&read.delivered, SIGTERM);
    // A parent that set one of these aside (nohup, a shell's background job) meant it to stay so.
    for (const int signal : {SIGHUP, SIGINT}) {
      struct sigaction disposition {};
      sigaction(signal, nullptr, &disposition);
      sigaddset(disposition.sa_handler == SIG_IGN ? &read.ignored : &read.delivered, signal);
    }
    return read;
  }();
  return sets;
}

// What the kernel would have done had the signal not been blocked.
[[noreturn]] void takeDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: each delivered signal's default action ends the process
}

void deliver(int signal) {
  Hub& h = hub();
  std::unique_lock lock(h.mutex);
  Claims& claims = h.claims[signal];
  if (claims.live == 0) {
    lock.unlock();
    takeDefaultAction(signal);
  }
  if (claims.resumed.empty()) {
    claims.pending = true;
    return;
  }
  for (const auto& handler : claims.resumed) handler->fire();
}

}  // namespace

sigset_t deliveredSignals() { return inherited().delivered; }

sigset_t ignoredAtStart() { return inherited().ignored; }

void startSignalThread() {
  static std::mutex starting;
  static bool started = false;
  std::lock_guard lock(starting);
  if (started) return;
  startThread("kiv.signals", [] {
    const sigset_t watched = deliveredSignals();
    for (;;) {
      int signal = 0;
      if (sigwait(&watched, &signal) == 0) deliver(signal);
    }
  }).detach();
  started = true;
}

void signalSourceCreated(int signal) {
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  ++h.claims[signal].live;
}

void signalSourceResumed(int signal, const std::shared_ptr<SourceHandler>& handler) {
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  Claims& claims = h.claims[signal];
  claims.resumed.push_back(handler);
  if (claims.pending) {
    claims.pending = false;
    handler->fire();
  }
}

void signalSourceCancelled(int signal, const std::shared_ptr<SourceHandler>& handler) {
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  Claims& claims = h.claims[signal];
  --claims.live;
  auto& resumed = claims.resumed;
  resumed.erase(std::remove(resumed.begin(), resumed.end(), handler), resumed.end());
}

std::vector<int> claimedSignals() {
  const sigset_t delivered = deliveredSignals();
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  std::vector<int> claimed;
  for (const auto& [signal, claims] : h.claims) {
    if (claims.live > 0 && sigismember(&delivered, signal) == 1) claimed.push_back(signal);
  }
  return claimed;
}

}  // namespace platform::sim::runtime
