#pragma once

#include <cstdint>

// The two clocks of the system. Every time, wait, timer and deadline in the system is measured on
// them. On the simulated desktop both are the real clocks plus one offset that the desktop can
// advance; every wait made through this layer (Condition, Semaphore, Queue::after, RunLoop,
// TimerSource, sleepFor) sees such a jump at once, or (when the jump races the start of a
// Condition's wait) within 50 ms of real time.
//
// Thread-safety: all functions may be called from any thread.

namespace platform {

// Wall-clock date: seconds since 1970-01-01 00:00:00 UTC, with fractions.
double wallClockNow();

// Monotonic time since boot, in nanoseconds; never goes back.
std::uint64_t uptimeNanoseconds();

// Blocks the calling thread for the given number of seconds of platform time.
void sleepFor(double seconds);

// Converts seconds (may be negative or huge) to a deadline on uptimeNanoseconds(), saturating.
std::uint64_t uptimeDeadlineAfter(double seconds);

}  // namespace platform
