#include "drevon/input/pointer_movement_monitor.h"

#include <utility>

#include "common/detached_thread.h"
#include "drevon/input/human_control_guard.h"
#include "drevon/input/human_control_sample.h"
#include "drevon/input/tap_events.h"
#include "platform/clock.h"

namespace drevon {
namespace {

constexpr double kRunSliceSeconds = 0.05;
constexpr double kStopWaitSeconds = 1.0;
constexpr std::uint32_t kSourcePidField = 41;
constexpr std::uint32_t kSourceStateField = 45;

}  // namespace

PointerMovementMonitor::PointerMovementMonitor(std::shared_ptr<HumanControlGuard> human,
                                               std::function<void()> failed)
    : human_(std::move(human)), failed_(std::move(failed)) {}

std::shared_ptr<PointerMovementMonitor> PointerMovementMonitor::start(
    std::shared_ptr<HumanControlGuard> human, std::function<void()> failed) {
  std::shared_ptr<PointerMovementMonitor> monitor(
      new PointerMovementMonitor(std::move(human), std::move(failed)));
  common::startDetachedThread([monitor] { monitor->run(); });
  return monitor;
}

bool PointerMovementMonitor::stoppedNow() {
  std::lock_guard<std::mutex> lock(lock_);
  return stopped_;
}

void PointerMovementMonitor::run() {
  std::optional<platform::EventTap> tap;
  if (!stoppedNow()) threadFailure_.run([&] { runTap(tap); });
  if (tap) threadFailure_.run([&] { platform::invalidateEventTap(*tap); });
  {
    std::lock_guard<std::mutex> lock(lock_);
    healthy_ = false;
    tap_.reset();
    loop_.reset();
  }
  ready_.signal();
  ended_.signal();
}

void PointerMovementMonitor::runTap(std::optional<platform::EventTap>& tap) {
  platform::EventMask mask = 0;
  for (std::uint32_t type : HumanControlSample::pointerTypes) {
    if (type < 64) mask |= platform::EventMask{1} << type;
  }
  tap = platform::createEventTap(
      platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
      platform::EventTapOptions::listenOnly, mask, &PointerMovementMonitor::callback, this);
  if (!tap) return;
  const std::optional<platform::EventTapSource> source = platform::createEventTapSource(*tap, 0);
  platform::RunLoop* const current = source ? threadFailure_.currentRunLoop() : nullptr;
  if (!current) return;
  platform::RunLoop& loop = *current;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopped_) return;
    tap_ = *tap;
    loop_ = loop.impl();
  }
  platform::addEventTapSource(loop, *source, platform::RunLoopMode::commonModes);
  platform::enableEventTap(*tap, true);
  loop.perform([this, tap = *tap] {
    const bool enabled = platform::eventTapIsEnabled(tap);
    {
      std::lock_guard<std::mutex> lock(lock_);
      healthy_ = !stopped_ && enabled;
    }
    ready_.signal();
  });
  while (!stoppedNow()) loop.runFor(kRunSliceSeconds);
}

platform::Event* PointerMovementMonitor::callback(platform::EventTapProxy /*proxy*/,
                                                  platform::EventType type, platform::Event* event,
                                                  void* userInfo) {
  if (userInfo == nullptr) return event;
  auto* self = static_cast<PointerMovementMonitor*>(userInfo);
  if (isTapNotice(type)) {
    {
      std::lock_guard<std::mutex> lock(self->lock_);
      self->stopped_ = true;
    }
    self->human_->invalidatePointerEvidence();
    if (self->failed_) self->failed_();
    return event;
  }
  if (event != nullptr && !self->stoppedNow()) {
    self->human_->recordPointerMovement(static_cast<std::uint32_t>(type), eventLocation(*event),
                                        eventField(*event, kSourcePidField),
                                        eventField(*event, kSourceStateField),
                                        eventTimestampNs(*event), platform::uptimeNanoseconds(),
                                        HumanControlSample::pointerCounter());
  }
  return event;
}

bool PointerMovementMonitor::waitUntilReady(std::uint64_t deadlineNs) {
  return ready_.waitUntil(deadlineNs) && isHealthy();
}

bool PointerMovementMonitor::isHealthy() {
  std::optional<platform::EventTap> tap;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!healthy_ || stopped_) return false;
    tap = tap_;
  }
  return tap && platform::eventTapIsEnabled(*tap);
}

void PointerMovementMonitor::stop() noexcept {
  std::optional<platform::EventTap> tap;
  std::shared_ptr<platform::RunLoop::Impl> loop;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopped_ = true;
    healthy_ = false;
    tap = std::exchange(tap_, std::nullopt);
    loop = std::exchange(loop_, nullptr);
  }
  // Without memory to invalidate it here, its thread, which stops at its next slice, does.
  if (tap) {
    try {
      platform::invalidateEventTap(*tap);
    } catch (...) {
    }
  }
  if (loop) platform::RunLoop(loop).wakeUp();
  human_->invalidatePointerEvidence();
  if (ended_.waitFor(kStopWaitSeconds)) ended_.signal();
}

}  // namespace drevon
