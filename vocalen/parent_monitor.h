#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/timer_source.h"

// Ends the process, without a line, once the process that started it is gone: checked at start
// and every 500 ms on the utility queue.
//
// Thread-safety: construct and start() on the main thread; the checks run on the timer's queue.

namespace vocalen {

class ParentProcessMonitor {
 public:
  // Records the parent's pid.
  ParentProcessMonitor();
  ParentProcessMonitor(const ParentProcessMonitor&) = delete;
  ParentProcessMonitor& operator=(const ParentProcessMonitor&) = delete;

  // Exits with status 1 at once when the recorded parent is below 2 (the process was orphaned
  // before it could look); otherwise arms the repeating check.
  void start();

 private:
  void check() const;

  const pid_t originalParentProcessIdentifier_;
  std::unique_ptr<platform::TimerSource> timer_;
};

}  // namespace vocalen
