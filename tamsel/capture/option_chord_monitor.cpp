#include "tamsel/capture/option_chord_monitor.h"

#include <cstdint>
#include <utility>

#include "platform/permissions.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

namespace {

constexpr std::uint16_t leftOptionKeyCode = 58;
constexpr std::uint16_t rightOptionKeyCode = 61;
constexpr platform::EventFlags leftOptionDeviceFlagMask = 0x20;
constexpr platform::EventFlags rightOptionDeviceFlagMask = 0x40;
constexpr double eventTapRetryInterval = 5.0;

}  // namespace

platform::Event* optionEventTapCallback(platform::EventTapProxy, platform::EventType type,
                                        platform::Event* event, void* userInfo) {
  if (userInfo && event) static_cast<OptionChordMonitor*>(userInfo)->handleEvent(type, *event);
  return event;
}

OptionChordMonitor::OptionChordMonitor(NDJSONEmitter& emitter, std::function<void()> onChord)
    : emitter_(emitter), onChord_(std::move(onChord)), failures_(emitter) {}

OptionChordMonitor::~OptionChordMonitor() {
  if (retryTimer_) platform::RunLoop::main().removeTimer(*retryTimer_);
  if (eventTap_) platform::invalidateEventTap(*eventTap_);
}

void OptionChordMonitor::start() {
  if (!installEventTap()) scheduleRetry();
}

bool OptionChordMonitor::installEventTap() {
  if (eventTap_) return true;
  if (!platform::listenEventAccessPreflight()) {
    failures_.report({"input-monitoring-required",
                      "Input Monitoring permission is required to watch both Option keys."});
    return false;
  }
  PictavResult<PassiveEventTap> installed = installPassiveEventTap(
      platform::eventMaskBit(platform::EventType::flagsChanged), optionEventTapCallback, this,
      "macOS could not create the passive Option-key listener.",
      "macOS could not attach the Option-key listener to the run loop.");
  if (const PictavFailure* failure = std::get_if<PictavFailure>(&installed)) {
    failures_.report(*failure);
    return false;
  }
  eventTap_ = std::get<PassiveEventTap>(installed).tap;
  failures_.clear();
  if (!emittedReady_) {
    emittedReady_ = true;
    emitter_.emitReady();
  }
  if (retryTimer_) {
    platform::RunLoop::main().removeTimer(*retryTimer_);
    retryTimer_.reset();
  }
  return true;
}

void OptionChordMonitor::scheduleRetry() {
  if (retryTimer_) return;
  // The timer dies with the monitor, so the block never meets a monitor that is gone.
  retryTimer_ = platform::RunLoop::main().addTimer(eventTapRetryInterval, eventTapRetryInterval,
                                                   [this] { installEventTap(); });
}

void OptionChordMonitor::resetChordState() {
  leftOptionIsDown_ = false;
  rightOptionIsDown_ = false;
  chordIsLatched_ = false;
}

void OptionChordMonitor::handleEvent(platform::EventType type, const platform::Event& event) {
  if (type == platform::EventType::tapDisabledByTimeout ||
      type == platform::EventType::tapDisabledByUserInput) {
    resetChordState();
    if (eventTap_) platform::enableEventTap(*eventTap_, true);
    emitter_.emitError(
        {"event_tap_disabled", "macOS disabled the Option-key listener; the helper re-enabled it."},
        pictavTimestamp());
    return;
  }
  if (type != platform::EventType::flagsChanged) return;
  const auto keyCode = static_cast<std::uint16_t>(
      event.integerValueField(platform::EventField::keyboardEventKeycode));
  if (keyCode != leftOptionKeyCode && keyCode != rightOptionKeyCode) return;
  const platform::EventFlags flags = event.flags();
  leftOptionIsDown_ = (flags & leftOptionDeviceFlagMask) != 0;
  rightOptionIsDown_ = (flags & rightOptionDeviceFlagMask) != 0;
  if ((flags & platform::eventFlagMaskAlternate) == 0) {
    resetChordState();
    return;
  }
  if (leftOptionIsDown_ && rightOptionIsDown_) {
    if (!chordIsLatched_) {
      chordIsLatched_ = true;
      onChord_();
    }
    return;
  }
  chordIsLatched_ = false;
}

}  // namespace tamsel
