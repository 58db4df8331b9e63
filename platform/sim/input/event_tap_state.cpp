#include "platform/sim/input/event_tap_state.h"

#include <algorithm>

#include "platform/sim/world/scenario.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& at, const std::string& what) {
  throw ScenarioError(at + ": " + what);
}

Json tapJson(const EventTapRecord& tap) {
  Json json{{"id", tap.id},
            {"location", eventTapLocationName(tap.location)},
            {"pid", tap.pid ? Json(*tap.pid) : Json(nullptr)},
            {"placement", eventTapPlacementName(tap.placement)},
            {"options", eventTapOptionsName(tap.options)},
            {"mask", tap.mask},
            {"enabled", tap.enabled},
            {"invalidated", tap.invalidated},
            {"runLoopSource", tap.hasSource},
            {"mode", tap.mode ? Json(runLoopModeName(*tap.mode)) : Json(nullptr)},
            {"pending", tap.pending.size()}};
  return json;
}

bool live(const EventTapRecord& tap) { return tap.enabled && !tap.invalidated; }

void queue(EventTapRecord& tap, TapEvent event) {
  tap.pending.push_back(std::move(event));
  if (tap.wake) tap.wake();
}

bool sees(const EventTapRecord& tap, const EventData& event) {
  return live(tap) && event.type < 64 && (tap.mask & (EventMask{1} << event.type)) != 0;
}

// The taps of one stretch of the way, in the order the system hands them an event.
std::vector<EventTapRecord*> chain(EventTapState& state, const EventData& event,
                                   std::optional<pid_t> pid) {
  std::vector<EventTapRecord*> heads;
  std::vector<EventTapRecord*> tails;
  for (EventTapRecord& tap : state.taps) {
    if (tap.pid != pid || !sees(tap, event)) continue;
    (tap.placement == EventTapPlacement::headInsert ? heads : tails).push_back(&tap);
  }
  std::reverse(heads.begin(), heads.end());
  heads.insert(heads.end(), tails.begin(), tails.end());
  return heads;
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

bool routeEvent(EventTapState& state, const EventData& event, bool session,
                std::optional<pid_t> pid, std::optional<pid_t> reaches) {
  std::vector<EventTapRecord*> way;
  if (session) way = chain(state, event, std::nullopt);
  if (pid) {
    std::vector<EventTapRecord*> own = chain(state, event, pid);
    way.insert(way.end(), own.begin(), own.end());
  }
  std::vector<std::int64_t> active;
  for (EventTapRecord* tap : way) {
    if (tap->options == EventTapOptions::listenOnly) {
      queue(*tap, TapEvent{event, {}});
    } else {
      active.push_back(tap->id);
    }
  }
  return !passEvent(state, event, std::move(active), reaches);
}

bool passEvent(EventTapState& state, const EventData& event, std::vector<std::int64_t> next,
               std::optional<pid_t> reaches) {
  for (std::size_t i = 0; i < next.size(); ++i) {
    EventTapRecord* tap = state.tap(next[i]);
    if (!tap || !sees(*tap, event)) continue;
    queue(*tap,
          TapEvent{event, std::vector<std::int64_t>(next.begin() + i + 1, next.end()), reaches});
    return true;
  }
  return false;
}

std::size_t disableEventTaps(EventTapState& state, EventType notice,
                             std::optional<std::int64_t> id) {
  std::size_t disabled = 0;
  for (EventTapRecord& tap : state.taps) {
    if (!live(tap) || (id && tap.id != *id)) continue;
    tap.enabled = false;
    EventData data;
    data.type = static_cast<std::uint32_t>(notice);
    queue(tap, TapEvent{std::move(data), {}});
    ++disabled;
  }
  return disabled;
}

}  // namespace platform::sim
