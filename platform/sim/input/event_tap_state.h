#pragma once

#include <sys/types.h>

#include <cstdint>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/event_tap.h"
#include "platform/sim/input/event_data.h"

// The session's event taps ("eventTaps"): what the scenario scripts about making them (creation
// and run-loop source failures) and the taps this program made, each with the events the system
// has queued for it and not yet handed to its callback.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

// One event on its way to a tap: an input event or a tap-disabled notice, with the active taps
// it passes after this one (a listen-only tap holds nothing up, so it has none).
struct TapEvent {
  EventData event;
  std::vector<std::int64_t> next;
  // The process whose application gets the event once the last active tap passed it on (events
  // posted to a process); none for the session's events.
  std::optional<pid_t> reaches;
};

struct EventTapRecord {
  std::int64_t id = 0;
  EventTapLocation location = EventTapLocation::session;
  std::optional<pid_t> pid;  // a tap of one process's events
  EventTapPlacement placement = EventTapPlacement::headInsert;
  EventTapOptions options = EventTapOptions::listenOnly;
  EventMask mask = 0;
  bool enabled = true;
  bool invalidated = false;
  bool hasSource = false;
  std::optional<RunLoopMode> mode;  // once the source was added to a loop
  std::deque<TapEvent> pending;
  // The program's side, never written out.
  EventTapCallback callback = nullptr;
  void* userInfo = nullptr;
  std::function<void()> wake;  // signals the source on its loop; empty until it is added
};

struct EventTapState {
  bool creationFails = false;
  bool runLoopSourceFails = false;
  std::vector<EventTapRecord> taps;  // in creation order
  std::int64_t nextId = 1;

  EventTapRecord* tap(std::int64_t id);
};

// Names of a tap's settings in the record and the scenario form.
const char* eventTapLocationName(EventTapLocation location);
const char* eventTapPlacementName(EventTapPlacement placement);
const char* eventTapOptionsName(EventTapOptions options);
const char* runLoopModeName(RunLoopMode mode);

// The scenario form of "eventTaps": read strictly over base (throws ScenarioError naming the
// key; "taps" is output only and ignored), written in full.
EventTapState readEventTaps(const nlohmann::ordered_json& value, const std::string& at,
                            const EventTapState& base);
nlohmann::ordered_json writeEventTaps(const EventTapState& state);

// Sends the event down its way: the session's taps (when it enters the session's stream), then
// the taps of the process it is addressed to (when there is one). Only live, enabled taps whose
// mask holds its type see it, the head-inserted ones newest first, then the tail-appended ones
// oldest first. Listen-only taps get it at once; the active ones one after another, each once
// the one before passed it on. Called with the world's lock held: a woken source reads the
// world only once the change is committed, and finds nothing when it was dropped. True when no
// active tap holds the event up: it has reached its application. reaches: see TapEvent.
bool routeEvent(EventTapState& state, const EventData& event, bool session,
                std::optional<pid_t> pid, std::optional<pid_t> reaches = std::nullopt);
// Hands the event an active tap passed on to the next live one of next; false when none is left.
bool passEvent(EventTapState& state, const EventData& event, std::vector<std::int64_t> next,
               std::optional<pid_t> reaches = std::nullopt);
// Disables the live, enabled taps (only the one named when given) and queues the notice for
// each. Returns how many were disabled.
std::size_t disableEventTaps(EventTapState& state, EventType notice,
                             std::optional<std::int64_t> tap);

}  // namespace platform::sim
