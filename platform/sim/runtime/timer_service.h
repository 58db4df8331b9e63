#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// The runtime's one deadline thread: Queue::after() and TimerSource hand it a function and an
// uptime deadline, and it calls the function on its own thread once the platform clock reaches
// the deadline (at once after an advance that passes it). Functions due together run in deadline
// order. Private to the runtime.
//
// Thread-safety: every method may be called from any thread, including from a function it runs.
// Functions run without the service's lock held; they must be short (they only queue work).

namespace platform::sim::runtime {

class TimerService {
 public:
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // deadline, sequence number

  // The process's service. Never throws: its thread starts with start(), or with the first
  // schedule() when nothing started it, and is never joined.
  static TimerService& shared();

  // Starts the thread unless it runs. Throws std::system_error when no thread can be had; the
  // runtime's start-up calls it, so that no later schedule() ever waits for a thread.
  void start();
  // Never throws. When the thread has not started and still cannot, the function waits, kept,
  // for a later schedule() or start() that starts it.
  Key schedule(std::uint64_t deadlineUptimeNs, std::function<void()> function);
  // Drops the function unless it has already been taken to run. Returns true when dropped.
  bool cancel(Key key);

  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

 private:
  TimerService();
  // REQUIRES: the state's lock held. Throws as start() does.
  void launchLocked();
  void run();

  class State;
  State* state_;
};

}  // namespace platform::sim::runtime
