#pragma once

#include <functional>
#include <optional>

#include "platform/event.h"
#include "platform/event_tap.h"
#include "platform/run_loop.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/passive_event_tap.h"
#include "tamsel/overlays/physical_target.h"

// The kill switch: while the host has armed it, a listen-only session tap watches key presses,
// modifier changes, mouse-button presses and scrolling. A physical Escape without Command,
// Option, Control or Shift calls onEscape; every other physical event is written as
// "physical-input" with the process (and, for the pointer, the window) it was aimed at. Events
// that programs post are ignored, and every event passes unchanged. While armed, a check every
// 5 s re-tests Input Monitoring and re-creates a tap that is missing or disabled; each successful
// installation writes "ready".
//
// Thread-safety: main thread only. Lives until the process ends.

namespace tamsel {

class EscapeKillSwitchMonitor {
 public:
  EscapeKillSwitchMonitor(NDJSONEmitter& emitter, std::function<void()> onEscape);
  // Stops the check and ends the tap, whose callback would otherwise outlive the monitor.
  ~EscapeKillSwitchMonitor();
  EscapeKillSwitchMonitor(const EscapeKillSwitchMonitor&) = delete;
  EscapeKillSwitchMonitor& operator=(const EscapeKillSwitchMonitor&) = delete;

  // Installs and starts the check when already armed; the monitor starts disarmed, so at
  // construction this does nothing.
  void start();
  // Arms (installing the tap and starting the check) or disarms (stopping both), then writes
  // "escape-monitor-state". The value it already has changes nothing and writes nothing.
  void setArmed(bool armed);

 private:
  friend platform::Event* escapeEventTapCallback(platform::EventTapProxy proxy,
                                                 platform::EventType type, platform::Event* event,
                                                 void* userInfo);

  // True when an enabled tap is (or already was) installed; else the reason was reported.
  bool installEventTap();
  void scheduleRetry();
  void tearDownEventTap();
  void handleEvent(platform::EventType type, const platform::Event& event);
  PhysicalTarget physicalTarget(const platform::Event& event, bool keyboard) const;

  NDJSONEmitter& emitter_;
  std::function<void()> onEscape_;
  std::optional<PassiveEventTap> eventTap_;
  std::optional<platform::RunLoop::Id> retryTimer_;
  InstallFailureReporter failures_;
  bool armed_ = false;
};

// The tap's callback: hands the event to the monitor its user data names, and passes the event
// on unchanged.
platform::Event* escapeEventTapCallback(platform::EventTapProxy proxy, platform::EventType type,
                                        platform::Event* event, void* userInfo);

}  // namespace tamsel
