#include "platform/condition.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/sim/runtime/wake_registry.h"

namespace platform {
namespace {

// The longest real time a timed wait sleeps before it reads the platform clock again; it bounds
// how late an advance that raced with the wait can end it (see clock.cpp).
constexpr std::uint64_t sliceNanoseconds = 50'000'000;

void wakeCondition(void* target) { static_cast<Condition*>(target)->notifyAll(); }

}  // namespace

Condition::Condition() { sim::runtime::registerWaiter(this, wakeCondition); }

Condition::~Condition() { sim::runtime::unregisterWaiter(this); }

void Condition::notifyOne() { cv_.notify_one(); }

void Condition::notifyAll() { cv_.notify_all(); }

void Condition::wait(std::unique_lock<std::mutex>& lock) { cv_.wait(lock); }

// Returns after every slice, as a spurious wake-up: a notifyOne() that lands on a waiter just as
// its slice ends is spent on it, so the caller must look at its predicate again.
bool Condition::waitUntil(std::unique_lock<std::mutex>& lock, std::uint64_t deadlineUptimeNs) {
  const std::uint64_t now = uptimeNanoseconds();
  if (now >= deadlineUptimeNs) return false;
  const std::uint64_t slice = std::min(deadlineUptimeNs - now, sliceNanoseconds);
  cv_.wait_for(lock, std::chrono::nanoseconds(slice));
  return uptimeNanoseconds() < deadlineUptimeNs;
}

}  // namespace platform
