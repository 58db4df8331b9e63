#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/queue.h"

// Dispatch timer sources: a handler run on a queue at a deadline and, when repeating, every
// interval after it. Created suspended; schedule() sets the times and resume() starts it.
//
// Thread-safety: every method may be called from any thread. Not copyable.

namespace platform {

class TimerSource {
 public:
  class Impl;

  TimerSource(Queue& queue, Block handler);
  // Cancels the timer; a handler already running finishes.
  ~TimerSource();
  TimerSource(const TimerSource&) = delete;
  TimerSource& operator=(const TimerSource&) = delete;

  // First fire after delay seconds; then every interval seconds when given. Leeway is how late a
  // fire may be (the simulated desktop fires on time).
  void schedule(double delay, std::optional<double> interval, double leeway = 0);
  // Suspend and resume nest as dispatch sources do: the source runs while resumes outnumber
  // suspends (it starts with one suspend).
  void resume();
  void suspend();
  // No fire after this returns, other than one already running.
  void cancel();
  bool isCancelled() const;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
