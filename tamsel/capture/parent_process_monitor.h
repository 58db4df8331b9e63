#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/run_loop.h"
#include "tamsel/capture/ndjson_emitter.h"

// Ends the process with status 0, without a line, once the process that started it (the host)
// is gone: the parent id changed (the process was re-parented) or the recorded parent no longer
// exists. Every long-running mode has one.
//
// Thread-safety: main thread only. Not copyable.

namespace tamsel {

class ParentProcessMonitor {
 public:
  // Records the current parent process id; starts nothing. The process ends through the
  // emitter, which must outlive the monitor.
  explicit ParentProcessMonitor(NDJSONEmitter& emitter);
  // Removes the periodic check.
  ~ParentProcessMonitor();
  ParentProcessMonitor(const ParentProcessMonitor&) = delete;
  ParentProcessMonitor& operator=(const ParentProcessMonitor&) = delete;

  // Exits 0 at once when the recorded parent id is below 2 (already orphaned) or the parent is
  // gone; otherwise checks again every 0.5 s on the main run loop. REQUIRES: main thread.
  void start();

 private:
  void exitIfParentStopped() const;

  NDJSONEmitter& emitter_;
  const pid_t originalParentProcessIdentifier_;
  std::optional<platform::RunLoop::Id> timer_;
};

}  // namespace tamsel
