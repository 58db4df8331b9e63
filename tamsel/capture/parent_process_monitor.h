#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/run_loop.h"

// Ends the process with status 0 once the process that started it (the host) is gone: the
// parent id changed (the process was re-parented) or the recorded parent no longer exists.
// Every long-running mode has one.
//
// Thread-safety: main thread only. Not copyable.

namespace tamsel {

class ParentProcessMonitor {
 public:
  // Records the current parent process id; starts nothing.
  ParentProcessMonitor();
  // Removes the periodic check.
  ~ParentProcessMonitor();
  ParentProcessMonitor(const ParentProcessMonitor&) = delete;
  ParentProcessMonitor& operator=(const ParentProcessMonitor&) = delete;

  // Exits 0 at once when the recorded parent id is below 2 (already orphaned) or the parent is
  // gone; otherwise checks again every 0.5 s on the main run loop. REQUIRES: main thread.
  void start();

 private:
  void exitIfParentStopped() const;

  const pid_t originalParentProcessIdentifier_;
  std::optional<platform::RunLoop::Id> timer_;
};

}  // namespace tamsel
