#include "platform/sim/input/input_delivery.h"

#include "platform/clock.h"
#include "platform/sim/input/app_input_model.h"
#include "platform/sim/input/input_state.h"
#include "platform/sim/input/observer_state.h"
#include "platform/sim/input/posted_input_reactions.h"

namespace platform::sim {

namespace {

bool isPointerType(std::uint32_t type) {
  return isMouseType(type) || type == static_cast<std::uint32_t>(EventType::scrollWheel);
}

bool isKeyType(std::uint32_t type) { return type >= 10 && type <= 12; }

bool contains(const Rect& r, EventPoint p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// The frontmost window a pointer event at the point lands on.
const Window* windowAt(const WorldState& s, EventPoint point) {
  for (const Window& w : s.windows) {
    if (w.onScreen && w.layer == 0 && contains(w.bounds, point)) return &w;
  }
  return nullptr;
}

const Window* frontWindowOf(const WorldState& s, pid_t pid) {
  for (const Window& w : s.windows) {
    if (w.onScreen && w.layer == 0 && w.pid == pid) return &w;
  }
  return nullptr;
}

std::int64_t buttonOf(const EventData& event) {
  return event.integer(EventField::mouseEventButtonNumber);
}

// The end of the stream's way: the global monitors see the event, and a key press from the
// keyboard or another program reaches the application it is addressed to, which takes its text
// as it takes a posted one.
void streamEventArrives(WorldState& s, const EventData& event) {
  showToGlobalMonitors(s, event);
  const std::int64_t addressee = event.integer(EventField::eventTargetUnixProcessID);
  if (event.type != static_cast<std::uint32_t>(EventType::keyDown) || addressee <= 0 ||
      event.integer(EventField::eventSourceUnixProcessID) == s.self.app.pid) {
    return;
  }
  App* app = s.app(static_cast<pid_t>(addressee));
  if (app && !app->terminated) insertTypedText(*app, event);
}

}  // namespace

void setScrollDeltas(EventData& event, double vertical, double horizontal) {
  event.setInteger(EventField::scrollWheelEventDeltaAxis1, static_cast<std::int64_t>(vertical));
  event.setInteger(EventField::scrollWheelEventDeltaAxis2, static_cast<std::int64_t>(horizontal));
  event.setReal(EventField::scrollWheelEventFixedPtDeltaAxis1, vertical);
  event.setReal(EventField::scrollWheelEventFixedPtDeltaAxis2, horizontal);
  event.setReal(EventField::scrollWheelEventPointDeltaAxis1, vertical);
  event.setReal(EventField::scrollWheelEventPointDeltaAxis2, horizontal);
}

void applyInput(WorldState& s, const InputCommand& command) {
  EventData event = command.event;
  const bool human = command.origin == InputCommand::Origin::human;
  if (!command.located) event.location = {s.pointer.x, s.pointer.y};
  if (!command.flagsGiven && event.type != static_cast<std::uint32_t>(EventType::flagsChanged)) {
    event.flags = human ? s.input.heldFlags : 0;
  }
  const Window* window = nullptr;
  if (command.window) {
    window = s.window(*command.window);
  } else if (isPointerType(event.type)) {
    window = windowAt(s, event.location);
  }
  std::optional<pid_t> pid = command.pid;
  if (!pid && isKeyType(event.type)) pid = s.foreground.keyFocusPid;
  if (!pid && window) pid = window->pid;
  if (!command.window && !window && pid && isKeyType(event.type)) window = frontWindowOf(s, *pid);
  if (pid) event.setInteger(EventField::eventTargetUnixProcessID, *pid);
  const std::int64_t windowNumber = command.window ? *command.window : window ? window->id : 0;
  if (windowNumber != 0) {
    for (std::uint32_t field : {51u, 91u, 92u}) event.setInteger(EventField{field}, windowNumber);
  }
  if (human) {
    event.setInteger(EventField::eventSourceUnixProcessID, 0);
    event.setInteger(EventField::eventSourceUserData, 0);
    event.setInteger(EventField::eventSourceStateID, 1);
  }
  event.timestamp = uptimeNanoseconds();
  if (isMouseType(event.type)) s.pointer = {event.location.x, event.location.y};
  if (human) s.input.countHuman(event.type, event.flags, buttonOf(event));
  if (routeEvent(s.eventTaps, event, true, pid)) streamEventArrives(s, event);
}

void postIntoStream(WorldState& s, EventTapLocation location, EventData event) {
  if (location == EventTapLocation::hid) {
    s.input.notePostedAtHid(event.type, event.flags, buttonOf(event));
  }
  if (isMouseType(event.type)) s.pointer = {event.location.x, event.location.y};
  if (routeEvent(s.eventTaps, event, true, std::nullopt)) streamEventArrives(s, event);
}

void eventArrives(WorldState& s, CallLog& log, const EventData& event,
                  std::optional<pid_t> postedTo) {
  if (postedTo) {
    applicationReceives(s, log, *postedTo, event);
  } else {
    streamEventArrives(s, event);
  }
}

}  // namespace platform::sim
