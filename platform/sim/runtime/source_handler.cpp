#include "platform/sim/runtime/source_handler.h"

#include "platform/sim/runtime/queue_impl.h"

namespace platform::sim::runtime {

SourceHandler::SourceHandler(std::shared_ptr<Queue::Impl> queue, Block handler)
    : queue_(std::move(queue)), handler_(std::move(handler)) {}

void SourceHandler::fire() {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  if (held_) {
    pending_ = true;
    return;
  }
  enqueueLocked();
}

void SourceHandler::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void SourceHandler::release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  if (pending_ && !cancelled_) {
    pending_ = false;
    enqueueLocked();
  }
}

void SourceHandler::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
}

void SourceHandler::enqueueLocked() {
  if (queued_) return;
  queued_ = true;
  queue_->enqueue(QueueItem{[self = shared_from_this()] { self->runOnQueue(); }});
}

void SourceHandler::runOnQueue() {
  std::lock_guard running(running_);
  {
    std::lock_guard lock(mutex_);
    queued_ = false;
    if (cancelled_) return;
    if (held_) {
      pending_ = true;
      return;
    }
  }
  handler_();
}

}  // namespace platform::sim::runtime
