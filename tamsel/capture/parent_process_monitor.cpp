#include "tamsel/capture/parent_process_monitor.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "tamsel/capture/process_frame.h"

namespace tamsel {

namespace {

constexpr double kCheckInterval = 0.5;

}  // namespace

ParentProcessMonitor::ParentProcessMonitor(NDJSONEmitter& emitter)
    : emitter_(emitter), originalParentProcessIdentifier_(::getppid()) {}

ParentProcessMonitor::~ParentProcessMonitor() {
  if (timer_) platform::RunLoop::main().removeTimer(*timer_);
}

void ParentProcessMonitor::start() {
  if (originalParentProcessIdentifier_ < 2) emitter_.end(kExitSuccess);
  timer_ = platform::RunLoop::main().addTimer(kCheckInterval, kCheckInterval,
                                              [this] { exitIfParentStopped(); });
  exitIfParentStopped();
}

void ParentProcessMonitor::exitIfParentStopped() const {
  if (::getppid() != originalParentProcessIdentifier_) emitter_.end(kExitSuccess);
  // Any other failure of the probe (not permitted, say) leaves the parent counted as alive.
  if (::kill(originalParentProcessIdentifier_, 0) != 0 && errno == ESRCH) {
    emitter_.end(kExitSuccess);
  }
}

}  // namespace tamsel
