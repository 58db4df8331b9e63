#include "tamsel/capture/parent_process_monitor.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tamsel {

namespace {

constexpr double kCheckInterval = 0.5;

}  // namespace

ParentProcessMonitor::ParentProcessMonitor() : originalParentProcessIdentifier_(::getppid()) {}

ParentProcessMonitor::~ParentProcessMonitor() {
  if (timer_) platform::RunLoop::main().removeTimer(*timer_);
}

void ParentProcessMonitor::start() {
  if (originalParentProcessIdentifier_ < 2) std::exit(0);
  timer_ = platform::RunLoop::main().addTimer(kCheckInterval, kCheckInterval,
                                              [this] { exitIfParentStopped(); });
  exitIfParentStopped();
}

void ParentProcessMonitor::exitIfParentStopped() const {
  if (::getppid() != originalParentProcessIdentifier_) std::exit(0);
  // Any other failure of the probe (not permitted, say) leaves the parent counted as alive.
  if (::kill(originalParentProcessIdentifier_, 0) != 0 && errno == ESRCH) std::exit(0);
}

}  // namespace tamsel
