#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/run_loop.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/work_in_flight.h"

// Bounded real-time polls for the runtime's tests: an effect that should come at once is waited
// for up to a generous real-time limit, never with a fixed sleep.

namespace platform::sim::runtime::testing {

// Polls every millisecond until the predicate holds (true) or the real-time limit passes (false).
inline bool eventually(const std::function<bool()>& predicate, double limitSeconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// For a waiter that takes its deadline itself, so that one advance might come before it: advances
// the clocks by the step every few milliseconds until the predicate holds.
inline bool advanceUntil(const std::function<bool()>& predicate, double stepSeconds,
                         double limitSeconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    advanceClocks(stepSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// REQUIRES: called on the main thread. Runs the main loop until the runtime has nothing left to
// run (true), so that what a test started cannot reach the next test's record, or until the
// real-time limit passes (false). A scheduled run loop timer is work left: a one-shot one until
// it fires, a repeating one until it is removed, so a test that leaves a repeating timer
// scheduled never becomes quiet. With the clocks held, nothing due later than now fires.
inline bool runMainLoopUntilQuiet(double limitSeconds = 5) {
  return eventually(
      [] {
        RunLoop::main().runFor(0);
        return workInFlight() == 0;
      },
      limitSeconds);
}

}  // namespace platform::sim::runtime::testing
