#include "platform/semaphore.h"

#include "platform/clock.h"

namespace platform {

Semaphore::Semaphore(long initial) : count_(initial) {}

// Notifies under the lock: a waiter that returns may destroy the semaphore at once.
void Semaphore::signal() {
  std::lock_guard lock(mutex_);
  ++count_;
  condition_.notifyOne();
}

void Semaphore::wait() {
  std::unique_lock lock(mutex_);
  while (count_ <= 0) condition_.wait(lock);
  --count_;
}

bool Semaphore::waitFor(double seconds) { return waitUntil(uptimeDeadlineAfter(seconds)); }

bool Semaphore::waitUntil(std::uint64_t deadlineUptimeNs) {
  std::unique_lock lock(mutex_);
  if (!condition_.waitUntil(lock, deadlineUptimeNs, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

}  // namespace platform
