#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A condition variable whose timed waits are measured on the platform clock (clock.h), so that a
// jump of the simulated clock ends them as a real passage of time would.
//
// Thread-safety: as std::condition_variable. Not copyable.

namespace platform {

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void notifyOne();
  void notifyAll();

  // REQUIRES: lock holds its mutex. Spurious wake-ups are possible, as with any condition.
  void wait(std::unique_lock<std::mutex>& lock);

  // Waits until notified or until uptimeNanoseconds() reaches the deadline. Returns false when
  // the deadline has passed, true otherwise (which may be spurious).
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::uint64_t deadlineUptimeNs);

  // Waits until the predicate holds (true) or the deadline passes with it still false (false).
  template <class Predicate>
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::uint64_t deadlineUptimeNs,
                 Predicate predicate) {
    while (!predicate()) {
      if (!waitUntil(lock, deadlineUptimeNs)) return predicate();
    }
    return true;
  }

 private:
  std::condition_variable cv_;
};

}  // namespace platform
