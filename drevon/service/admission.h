#pragma once

#include <functional>

#include "drevon/core/process_identity.h"
#include "drevon/core/target.h"
#include "platform/workspace.h"

// Target admission: binds a target to its running application with a stable identity of the
// same user as this program, within 100 ms of uptime. The identity is read before and after the
// application object, so an object obtained while the pid was being reused is never accepted.
//
// Thread-safety: runs on the calling thread and blocks it until it answers; isCancelled may take
// the service's sessionsLock, so the caller must not hold it.

namespace drevon {

struct RunningApplicationBinding {
  platform::RunningApplication app;
  ProcessIdentity identity;
};

// The admitted application and its identity. Fails "cancelled" "Thread computer work was
// stopped" once isCancelled answers true, and "target-unavailable" when the process is gone,
// changed, another user's, terminated, of another bundle, or not shown in time. The budget is
// checked between steps, so one slow system call can extend it.
RunningApplicationBinding admitRunningApplication(const Target& target,
                                                  const std::function<bool()>& isCancelled);

}  // namespace drevon
