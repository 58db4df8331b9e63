#include "tamsel/overlays/escape_kill_switch_monitor.h"

#include <cstdint>
#include <utility>

#include "platform/permissions.h"
#include "platform/workspace.h"
#include "tamsel/capture/timestamp.h"
#include "tamsel/capture/window_list.h"
#include "tamsel/overlays/escape_physical_classifier.h"

namespace tamsel {

namespace {

constexpr double eventTapRetryInterval = 5.0;

constexpr platform::EventMask escapeEventMask() {
  platform::EventMask mask = 0;
  for (const std::uint32_t type : kEscapeWatchedEventTypes) mask |= platform::EventMask{1} << type;
  return mask;
}
static_assert(escapeEventMask() == 0x240140A);

bool isModifierKey(std::int64_t keyCode) { return keyCode >= 54 && keyCode <= 63; }

}  // namespace

platform::Event* escapeEventTapCallback(platform::EventTapProxy, platform::EventType type,
                                        platform::Event* event, void* userInfo) {
  if (userInfo && event) {
    static_cast<EscapeKillSwitchMonitor*>(userInfo)->handleEvent(type, *event);
  }
  return event;
}

EscapeKillSwitchMonitor::EscapeKillSwitchMonitor(NDJSONEmitter& emitter,
                                                 std::function<void()> onEscape)
    : emitter_(emitter), onEscape_(std::move(onEscape)), failures_(emitter) {}

EscapeKillSwitchMonitor::~EscapeKillSwitchMonitor() {
  if (retryTimer_) platform::RunLoop::main().removeTimer(*retryTimer_);
  tearDownEventTap();
}

void EscapeKillSwitchMonitor::start() {
  if (!armed_) return;
  installEventTap();
  scheduleRetry();
}

void EscapeKillSwitchMonitor::setArmed(bool armed) {
  if (armed == armed_) return;
  armed_ = armed;
  if (armed) {
    failures_.clear();
    installEventTap();
    scheduleRetry();
  } else {
    if (retryTimer_) {
      platform::RunLoop::main().removeTimer(*retryTimer_);
      retryTimer_.reset();
    }
    tearDownEventTap();
  }
  emitter_.emitEscapeMonitorState(armed, pictavTimestamp());
}

bool EscapeKillSwitchMonitor::installEventTap() {
  if (!armed_) return false;
  if (!platform::listenEventAccessPreflight()) {
    tearDownEventTap();
    failures_.report(
        {"input-monitoring-required",
         "Input Monitoring permission is required for Escape and human takeover detection."});
    return false;
  }
  if (eventTap_ && platform::eventTapIsEnabled(eventTap_->tap)) return true;
  tearDownEventTap();  // a tap the system disabled is replaced, not revived
  PictavResult<PassiveEventTap> installed =
      installPassiveEventTap(escapeEventMask(), escapeEventTapCallback, this,
                             "macOS could not create the passive Escape listener.",
                             "macOS could not attach the Escape listener to the run loop.");
  if (const PictavFailure* failure = std::get_if<PictavFailure>(&installed)) {
    failures_.report(*failure);
    return false;
  }
  eventTap_ = std::get<PassiveEventTap>(installed);
  failures_.clear();
  emitter_.emitReady();
  return true;
}

void EscapeKillSwitchMonitor::scheduleRetry() {
  if (retryTimer_) return;
  // The timer dies with the monitor, so the block never meets a monitor that is gone.
  retryTimer_ = platform::RunLoop::main().addTimer(eventTapRetryInterval, eventTapRetryInterval,
                                                   [this] { installEventTap(); });
}

void EscapeKillSwitchMonitor::tearDownEventTap() {
  // Ending the tap takes its source off the loop.
  if (eventTap_) platform::invalidateEventTap(eventTap_->tap);
  eventTap_.reset();
}

void EscapeKillSwitchMonitor::handleEvent(platform::EventType type, const platform::Event& event) {
  using platform::EventField;
  using platform::EventType;
  if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
    tearDownEventTap();
    emitter_.emitError({"event_tap_disabled",
                        "macOS disabled the computer input listener; checking access before "
                        "reconnecting."},
                       pictavTimestamp());
    installEventTap();
    return;
  }
  const auto rawType = static_cast<std::uint32_t>(type);
  const std::int64_t keyCode = event.integerValueField(EventField::keyboardEventKeycode);
  const std::int64_t sourceProcessID =
      event.integerValueField(EventField::eventSourceUnixProcessID);
  const std::int64_t sourceStateID = event.integerValueField(EventField::eventSourceStateID);
  const std::int64_t sourceUserData = event.integerValueField(EventField::eventSourceUserData);
  if (EscapePhysicalClassifier::isPhysicalEscape(rawType, static_cast<std::uint16_t>(keyCode),
                                                 event.flags(), sourceProcessID, sourceStateID,
                                                 sourceUserData, armed_)) {
    onEscape_();
    return;
  }
  if (!EscapePhysicalClassifier::isPhysicalInput(rawType, sourceProcessID, sourceStateID,
                                                 sourceUserData, armed_)) {
    return;
  }
  const bool keyboard = type == EventType::keyDown || type == EventType::flagsChanged;
  const PhysicalTarget target = physicalTarget(event, keyboard);
  std::optional<bool> modifierKey;
  if (type == EventType::flagsChanged) {
    modifierKey = isModifierKey(static_cast<std::uint16_t>(keyCode));
  }
  emitter_.emitPhysicalInput(keyboard ? "keyboard" : "pointer", target.pid, target.windowID,
                             rawType, sourceProcessID, sourceStateID, sourceUserData != 0,
                             modifierKey, pictavTimestamp());
}

PhysicalTarget EscapeKillSwitchMonitor::physicalTarget(const platform::Event& event,
                                                       bool keyboard) const {
  if (keyboard) {
    const std::optional<platform::RunningApplication> front = platform::frontmostApplication();
    if (!front) return {};
    return {front->processIdentifier(), std::nullopt};
  }
  const platform::EventPoint location = event.location();
  return windowUnderPointer(onScreenWindowInfo(), location.x, location.y);
}

}  // namespace tamsel
