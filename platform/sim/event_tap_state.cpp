#include "platform/sim/event_tap_state.h"

#include <algorithm>

#include "platform/sim/scenario.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& at, const std::string& what) {
  throw ScenarioError(at + ": " + what);
}

Json tapJson(const EventTapRecord& tap) {
  return Json{{"id", tap.id},
              {"location", eventTapLocationName(tap.location)},
              {"placement", eventTapPlacementName(tap.placement)},
              {"options", eventTapOptionsName(tap.options)},
              {"mask", tap.mask},
              {"enabled", tap.enabled},
              {"invalidated", tap.invalidated},
              {"runLoopSource", tap.hasSource},
              {"mode", tap.mode ? Json(runLoopModeName(*tap.mode)) : Json(nullptr)},
              {"pending", tap.pending.size()}};
}

bool live(const EventTapRecord& tap) { return tap.enabled && !tap.invalidated; }

void queue(EventTapRecord& tap, const TapEvent& event) {
  tap.pending.push_back(event);
  if (tap.wake) tap.wake();
}

}  // namespace

const char* eventTapLocationName(EventTapLocation location) {
  switch (location) {
    case EventTapLocation::hid:
      return "hid";
    case EventTapLocation::session:
      return "session";
    case EventTapLocation::annotatedSession:
      return "annotatedSession";
  }
  return "session";
}

const char* eventTapPlacementName(EventTapPlacement placement) {
  return placement == EventTapPlacement::headInsert ? "headInsert" : "tailAppend";
}

const char* eventTapOptionsName(EventTapOptions options) {
  return options == EventTapOptions::listenOnly ? "listenOnly" : "default";
}

const char* runLoopModeName(RunLoopMode mode) {
  return mode == RunLoopMode::commonModes ? "common" : "default";
}

EventTapRecord* EventTapState::tap(std::int64_t id) {
  auto it =
      std::find_if(taps.begin(), taps.end(), [id](const EventTapRecord& t) { return t.id == id; });
  return it == taps.end() ? nullptr : &*it;
}

EventTapState readEventTaps(const Json& value, const std::string& at, const EventTapState& base) {
  if (!value.is_object()) fail(at, "expected an object");
  EventTapState s = base;
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    if (key == "taps") continue;  // output only
    bool* field = key == "creationFails"        ? &s.creationFails
                  : key == "runLoopSourceFails" ? &s.runLoopSourceFails
                                                : nullptr;
    if (!field) fail(where, "unknown key");
    if (!v.is_boolean()) fail(where, "expected a boolean");
    *field = v.get<bool>();
  }
  return s;
}

Json writeEventTaps(const EventTapState& state) {
  Json taps = Json::array();
  for (const EventTapRecord& tap : state.taps) taps.push_back(tapJson(tap));
  return Json{{"creationFails", state.creationFails},
              {"runLoopSourceFails", state.runLoopSourceFails},
              {"taps", taps}};
}

void queueHumanEvent(EventTapState& state, const TapEvent& event) {
  for (EventTapRecord& tap : state.taps) {
    if (live(tap) && event.type < 64 && (tap.mask & (EventMask{1} << event.type)) != 0) {
      queue(tap, event);
    }
  }
}

std::size_t disableEventTaps(EventTapState& state, EventType notice,
                             std::optional<std::int64_t> id) {
  std::size_t disabled = 0;
  for (EventTapRecord& tap : state.taps) {
    if (!live(tap) || (id && tap.id != *id)) continue;
    tap.enabled = false;
    queue(tap, TapEvent{static_cast<std::uint32_t>(notice), 0, 0});
    ++disabled;
  }
  return disabled;
}

}  // namespace platform::sim
