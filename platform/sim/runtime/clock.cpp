// The platform clocks: the real CLOCK_REALTIME and CLOCK_MONOTONIC plus one offset that only
// grows, so both move together when the simulated desktop advances time.
//
// How an advance reaches every wait: each object of the runtime that waits for a deadline
// (every Condition, and every run loop, which waits in ppoll) registers in the wake registry.
// advanceClocks() first moves the offset, then wakes everything registered; a woken wait reads
// the clock again and finds its deadline passed. A condition variable can lose a notification
// that lands between the waiter's clock check and its sleep (notifying without the waiter's
// mutex is what keeps advanceClocks() free of lock-order problems), so a timed Condition wait
// never sleeps longer than a short real-time slice before it looks at the clock again: an
// advance therefore ends any wait within that slice at worst, at once in the usual case. Run
// loops need no slice: their wake-up is an eventfd, which keeps a wake that arrives early.
//
// Held clocks leave out the real time that passes while they are held, so they move only by
// advances meanwhile. Waits need nothing more: each one reads the clock again after at most the
// time it still has, and finds it not yet due.

#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/condition.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/wake_registry.h"

namespace platform {
namespace {

constinit std::atomic<std::int64_t> clockOffset{0};

// The clocks' hold: only a program whose clocks were ever held pays for the lock.
constinit std::atomic<bool> everHeld{false};
std::mutex holdMutex;
std::uint64_t heldTotal = 0;             // real nanoseconds of the holds that ended
std::optional<std::uint64_t> heldSince;  // the real monotonic time the current hold began

std::uint64_t readClock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// REQUIRES: holdMutex held. The real time left out so far, at the monotonic time now.
std::uint64_t heldLocked(std::uint64_t now) {
  return heldTotal + (heldSince ? now - *heldSince : 0);
}

// The real clock, less the time spent held. Read under the lock once clocks were ever held, so
// that no reading crosses the start or end of a hold and the clocks never go back.
std::uint64_t unheldClock(clockid_t clock) {
  if (!everHeld.load()) return readClock(clock);
  std::lock_guard lock(holdMutex);
  const std::uint64_t monotonic = readClock(CLOCK_MONOTONIC);
  const std::uint64_t value = clock == CLOCK_MONOTONIC ? monotonic : readClock(clock);
  return value - heldLocked(monotonic);
}

}  // namespace

double wallClockNow() {
  return static_cast<double>(unheldClock(CLOCK_REALTIME)) / 1e9 +
         static_cast<double>(clockOffset.load()) / 1e9;
}

// The offset is at most INT64_MAX and the monotonic clock far below 2^63, so the sum fits.
std::uint64_t uptimeNanoseconds() {
  return unheldClock(CLOCK_MONOTONIC) + static_cast<std::uint64_t>(clockOffset.load());
}

std::uint64_t uptimeDeadlineAfter(double seconds) {
  const std::uint64_t now = uptimeNanoseconds();
  if (!(seconds > 0)) return now;  // negative, zero and NaN
  const double nanoseconds = std::ceil(seconds * 1e9);
  constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();
  if (nanoseconds >= 18446744073709551616.0) return forever;  // 2^64
  const auto delta = static_cast<std::uint64_t>(nanoseconds);
  return delta > forever - now ? forever : now + delta;
}

void sleepFor(double seconds) { sim::sleepUntil(uptimeDeadlineAfter(seconds)); }

}  // namespace platform

namespace platform::sim {

void advanceClocks(double seconds) {
  if (!(seconds >= 0)) throw std::invalid_argument("advanceClocks: seconds must be >= 0");
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const double nanoseconds = std::round(seconds * 1e9);
  std::int64_t old = clockOffset.load();
  std::int64_t next;
  do {
    next = nanoseconds >= static_cast<double>(most - old)
               ? most
               : old + static_cast<std::int64_t>(nanoseconds);
  } while (!clockOffset.compare_exchange_weak(old, next));
  runtime::wakeAllWaiters();
}

std::int64_t clockOffsetNanoseconds() { return clockOffset.load(); }

void sleepUntil(std::uint64_t deadline) {
  std::mutex mutex;
  Condition condition;
  std::unique_lock lock(mutex);
  while (condition.waitUntil(lock, deadline)) {
  }
}

void holdClocks(bool held) {
  std::lock_guard lock(holdMutex);
  everHeld.store(true);
  const std::uint64_t now = readClock(CLOCK_MONOTONIC);
  if (held && !heldSince) heldSince = now;
  if (!held && heldSince) {
    heldTotal += now - *heldSince;
    heldSince.reset();
  }
}

}  // namespace platform::sim
