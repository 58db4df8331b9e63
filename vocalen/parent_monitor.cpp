#include "vocalen/parent_monitor.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/queue.h"

namespace vocalen {

ParentProcessMonitor::ParentProcessMonitor() : originalParentProcessIdentifier_(::getppid()) {}

void ParentProcessMonitor::start() {
  // Not exit(): a final line may be ending the process on another thread.
  if (originalParentProcessIdentifier_ < 2) platform::exitImmediately(1);
  timer_ = std::make_unique<platform::TimerSource>(
      platform::globalQueue(platform::QualityOfService::utility), [this] { check(); });
  timer_->schedule(0, 0.5, 0);
  timer_->resume();
}

void ParentProcessMonitor::check() const {
  if (::getppid() != originalParentProcessIdentifier_) platform::exitImmediately(1);
  // EPERM and the like mean the parent is there.
  if (::kill(originalParentProcessIdentifier_, 0) != 0 && errno == ESRCH)
    platform::exitImmediately(1);
}

}  // namespace vocalen
