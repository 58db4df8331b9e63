#include "common/stoppable_write.h"

#include <signal.h>

#include <cerrno>
#include <thread>

#include "common/write_all.h"

namespace common {

namespace {

constexpr int kStopSignal = SIGURG;

void installStopHandler() {
  [[maybe_unused]] static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the interrupted call returns
    return ::sigaction(kStopSignal, &action, nullptr) == 0;
  }();
}

sigset_t stopSignalAlone() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, kStopSignal);
  return stop;
}

}  // namespace

void StoppableWrite::prepareProcess() {
  installStopHandler();
  const sigset_t stop = stopSignalAlone();
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

StoppableWrite::Outcome StoppableWrite::write(int fd, std::string_view bytes) {
  installStopHandler();
  writer_ = ::pthread_self();  // published by the state's change
  State expected = State::idle;
  if (!state_.compare_exchange_strong(expected, State::writing)) return Outcome::notBegun;
  const sigset_t stop = stopSignalAlone();
  sigset_t previous;
  ::pthread_sigmask(SIG_UNBLOCK, &stop, &previous);
  const bool whole = writeAll(fd, bytes, stopping_) == 0;
  state_ = State::done;
  // A stop() that still saw the write under way may be about to signal this thread.
  while (signalling_.load() != 0) std::this_thread::yield();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return whole ? Outcome::whole : Outcome::cut;
}

bool StoppableWrite::stop() {
  stopping_ = true;
  State state = State::idle;
  if (state_.compare_exchange_strong(state, State::stopped) || state == State::stopped) {
    return false;
  }
  // Until the writer is out: a signal that came before it entered its call went unseen.
  for (;;) {
    ++signalling_;
    const bool writing = state_.load() == State::writing;
    if (writing) ::pthread_kill(writer_, kStopSignal);
    --signalling_;
    if (!writing) return true;
    std::this_thread::yield();
  }
}

}  // namespace common
