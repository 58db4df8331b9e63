#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "drevon/core/tap_thread_failure.h"
#include "platform/event_tap.h"
#include "platform/run_loop.h"
#include "platform/semaphore.h"

// Feeds a human-control guard with the HID pointer movements a listen-only session tap sees, on
// a thread and run loop of its own. Once the system disables its tap, or once stopped, it stays
// unhealthy for good and its guard keeps no movement evidence.
//
// Thread-safety: every method from any thread but the monitor's own. The lock guards only the
// monitor's own fields and is released before the guard is called, so it is never nested with
// the guard's. Shared: the thread holds the monitor until it ends.

namespace drevon {

class HumanControlGuard;

class PointerMovementMonitor : public std::enable_shared_from_this<PointerMovementMonitor> {
 public:
  // Starts the thread at once. failed is called (on the monitor's thread) when the system
  // disables the tap.
  static std::shared_ptr<PointerMovementMonitor> start(std::shared_ptr<HumanControlGuard> human,
                                                       std::function<void()> failed);
  PointerMovementMonitor(const PointerMovementMonitor&) = delete;
  PointerMovementMonitor& operator=(const PointerMovementMonitor&) = delete;

  // True when the tap was installed and enabled before the deadline (uptime in nanoseconds).
  bool waitUntilReady(std::uint64_t deadlineNs);
  // Healthy, not stopped, and the tap present and enabled now.
  bool isHealthy();
  // Ends the monitor, waiting at most 1 s for its thread; safe to call more than once.
  void stop() noexcept;
  // Throws the error that kept its thread from running the tap, if any.
  void rethrowThreadFailure() const { threadFailure_.rethrowIfAny(); }

 private:
  PointerMovementMonitor(std::shared_ptr<HumanControlGuard> human, std::function<void()> failed);
  void run();
  // The tap's life on the thread; tap is set as soon as it is made, for run() to invalidate.
  void runTap(std::optional<platform::EventTap>& tap);
  bool stoppedNow();
  static platform::Event* callback(platform::EventTapProxy proxy, platform::EventType type,
                                   platform::Event* event, void* userInfo);

  const std::shared_ptr<HumanControlGuard> human_;
  const std::function<void()> failed_;
  std::mutex lock_;
  platform::Semaphore ready_;
  platform::Semaphore ended_;
  bool stopped_ = false;                           // lock_
  bool healthy_ = false;                           // lock_
  std::shared_ptr<platform::RunLoop::Impl> loop_;  // lock_
  std::optional<platform::EventTap> tap_;          // lock_
  TapThreadFailure threadFailure_;
};

}  // namespace drevon
