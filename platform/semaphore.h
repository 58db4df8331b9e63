#pragma once

#include <cstdint>
#include <mutex>

#include "platform/condition.h"

// A counting semaphore whose timed waits are measured on the platform clock.
//
// Thread-safety: every method may be called from any thread. Not copyable.

namespace platform {

class Semaphore {
 public:
  explicit Semaphore(long initial = 0);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void signal();
  void wait();
  // Returns true when a signal was taken, false when the time ran out first.
  bool waitFor(double seconds);
  bool waitUntil(std::uint64_t deadlineUptimeNs);

 private:
  std::mutex mutex_;
  Condition condition_;
  long count_;
};

}  // namespace platform
