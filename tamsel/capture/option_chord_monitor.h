#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/event_tap.h"
#include "platform/run_loop.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/passive_event_tap.h"

// Watch mode's capture gesture: both Option keys held at once, seen through a listen-only
// session event tap. Calls onChord once each time both become held, again only after the chord
// was broken. Owns the tap's installation: "ready" on the first one, each distinct reason it
// cannot be installed reported once, a retry every 5 s, re-enabling a tap the system disabled.
//
// Thread-safety: main thread only. Lives until the process ends.

namespace tamsel {

class OptionChordMonitor {
 public:
  OptionChordMonitor(NDJSONEmitter& emitter, std::function<void()> onChord);
  // Stops the retry and ends the tap, whose callback would otherwise outlive the monitor.
  ~OptionChordMonitor();
  OptionChordMonitor(const OptionChordMonitor&) = delete;
  OptionChordMonitor& operator=(const OptionChordMonitor&) = delete;

  // Installs the tap, or starts retrying. Called once.
  void start();

 private:
  friend platform::Event* optionEventTapCallback(platform::EventTapProxy proxy,
                                                 platform::EventType type, platform::Event* event,
                                                 void* userInfo);

  // True when a tap is (or already was) installed; else the reason was reported.
  bool installEventTap();
  void scheduleRetry();
  void resetChordState();
  void handleEvent(platform::EventType type, const platform::Event& event);

  NDJSONEmitter& emitter_;
  std::function<void()> onChord_;
  std::optional<platform::EventTap> eventTap_;
  std::optional<platform::RunLoop::Id> retryTimer_;
  bool chordIsLatched_ = false;
  bool leftOptionIsDown_ = false;
  bool rightOptionIsDown_ = false;
  InstallFailureReporter failures_;
  bool emittedReady_ = false;
};

// The tap's callback: hands the event to the monitor its user data names, and passes the event
// on unchanged.
platform::Event* optionEventTapCallback(platform::EventTapProxy proxy, platform::EventType type,
                                        platform::Event* event, void* userInfo);

}  // namespace tamsel
