#include <cstdint>
#include <utility>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/sim/input/app_input_model.h"
#include "platform/sim/input/event_handle.h"
#include "platform/sim/input/input_delivery.h"
#include "platform/sim/world/world.h"

namespace platform {

using sim::EventData;
using sim::EventKind;
using sim::Json;
using sim::World;
using sim::WorldState;

Event::Event(std::shared_ptr<Data> data) : data_(std::move(data)) {}

EventType Event::type() const { return static_cast<EventType>(data_->event.type); }
void Event::setType(EventType type) { data_->event.type = static_cast<std::uint32_t>(type); }
std::int64_t Event::integerValueField(EventField field) const {
  return data_->event.integer(field);
}
void Event::setIntegerValueField(EventField field, std::int64_t value) {
  data_->event.setInteger(field, value);
}
double Event::doubleValueField(EventField field) const { return data_->event.real(field); }
void Event::setDoubleValueField(EventField field, double value) {
  data_->event.setReal(field, value);
}
EventPoint Event::location() const { return data_->event.location; }
void Event::setLocation(EventPoint location) { data_->event.location = location; }
std::uint64_t Event::timestamp() const { return data_->event.timestamp; }
void Event::setTimestamp(std::uint64_t timestamp) { data_->event.timestamp = timestamp; }
EventFlags Event::flags() const { return data_->event.flags; }
void Event::setFlags(EventFlags flags) { data_->event.flags = flags; }
std::u16string Event::unicodeString() const { return data_->event.unicode; }
void Event::setUnicodeString(std::u16string_view text) { data_->event.unicode = text; }

namespace {

const char* creationCall(EventKind kind) {
  switch (kind) {
    case EventKind::empty:
      return "createEvent";
    case EventKind::mouse:
      return "createMouseEvent";
    case EventKind::keyboard:
      return "createKeyboardEvent";
    case EventKind::scrollWheel:
      return "createScrollWheelEvent";
  }
  return "createEvent";
}

// Every kind is made the same way: the scenario may refuse it, else fill fills it in.
template <class Fill>
std::optional<Event> create(EventKind kind, Json args, Fill&& fill) {
  return World::shared().perform({creationCall(kind), std::move(args)},
                                 [&](WorldState& s, Json& out) -> std::optional<Event> {
                                   const bool made = s.input.create(kind);
                                   out["created"] = made;
                                   if (!made) return std::nullopt;
                                   EventData event;
                                   event.timestamp = uptimeNanoseconds();
                                   fill(s, event);
                                   return sim::eventHandle(event);
                                 });
}

std::int64_t buttonNumber(MouseButton button) { return static_cast<std::int64_t>(button); }

}  // namespace

std::optional<Event> createEvent() {
  return create(EventKind::empty, Json::object(), [](WorldState& s, EventData& event) {
    event.location = {s.pointer.x, s.pointer.y};
  });
}

std::optional<Event> createMouseEvent(EventType type, EventPoint point, MouseButton button) {
  Json args{{"type", static_cast<std::uint32_t>(type)},
            {"x", point.x},
            {"y", point.y},
            {"button", buttonNumber(button)}};
  return create(EventKind::mouse, std::move(args), [&](WorldState&, EventData& event) {
    event.type = static_cast<std::uint32_t>(type);
    event.location = point;
    event.setInteger(EventField::mouseEventButtonNumber, buttonNumber(button));
    const bool press = type == EventType::leftMouseDown || type == EventType::leftMouseUp ||
                       type == EventType::rightMouseDown || type == EventType::rightMouseUp ||
                       type == EventType::otherMouseDown || type == EventType::otherMouseUp;
    event.setInteger(EventField::mouseEventClickState, press ? 1 : 0);
  });
}

std::optional<Event> createKeyboardEvent(std::uint16_t keyCode, bool keyDown) {
  return create(EventKind::keyboard, Json{{"keyCode", keyCode}, {"keyDown", keyDown}},
                [&](WorldState& s, EventData& event) {
                  event.type =
                      static_cast<std::uint32_t>(keyDown ? EventType::keyDown : EventType::keyUp);
                  event.location = {s.pointer.x, s.pointer.y};
                  event.setInteger(EventField::keyboardEventKeycode, keyCode);
                });
}

std::optional<Event> createScrollWheelEvent(ScrollEventUnit unit, std::uint32_t wheelCount,
                                            std::int32_t wheel1, std::int32_t wheel2,
                                            std::int32_t wheel3) {
  Json args{{"unit", unit == ScrollEventUnit::pixel ? "pixel" : "line"},
            {"wheelCount", wheelCount},
            {"wheel1", wheel1},
            {"wheel2", wheel2},
            {"wheel3", wheel3}};
  if (wheelCount < 1 || wheelCount > 3) {
    return World::shared().perform({"createScrollWheelEvent", std::move(args)},
                                   [](WorldState&, Json& out) -> std::optional<Event> {
                                     out["created"] = false;
                                     return std::nullopt;
                                   });
  }
  return create(EventKind::scrollWheel, std::move(args), [&](WorldState& s, EventData& event) {
    event.type = static_cast<std::uint32_t>(EventType::scrollWheel);
    event.location = {s.pointer.x, s.pointer.y};
    sim::setScrollDeltas(event, wheel1, wheelCount > 1 ? wheel2 : 0);
    // The system marks pixel scrolling as continuous.
    event.setInteger(EventField{88}, unit == ScrollEventUnit::pixel ? 1 : 0);
  });
}

void postEvent(EventTapLocation location, const Event& event) {
  World::shared().perform({"postEvent", Json{{"location", sim::eventTapLocationName(location)}}},
                          [&](WorldState& s, Json& out) {
                            EventData posted = sim::eventDataOf(event);
                            posted.setInteger(EventField::eventSourceUnixProcessID, s.self.app.pid);
                            out["event"] = sim::eventJson(posted);
                            sim::postIntoStream(s, location, std::move(posted));
                          });
}

void postEventToPid(pid_t pid, const Event& event) {
  // The post's entry comes before what the application's reaction records.
  World::shared().performAbout(
      [pid](const WorldState&) {
        return sim::CallSubject{"postEventToPid", pid, {}};
      },
      [&](WorldState& s, sim::CallLog& log) {
        EventData posted = sim::eventDataOf(event);
        posted.setInteger(EventField::eventSourceUnixProcessID, s.self.app.pid);
        log.append("postEventToPid", Json{{"pid", pid}, {"event", sim::eventJson(posted)}});
        if (sim::routeEvent(s.eventTaps, posted, false, pid, pid)) {
          sim::applicationReceives(s, log, pid, posted);
        }
      });
}

std::uint32_t eventSourceCounterForEventType(EventSourceStateId state, EventType type) {
  const auto t = static_cast<std::uint32_t>(type);
  const auto id = static_cast<std::int32_t>(state);
  return World::shared().perform(
      {"eventSourceCounterForEventType", Json{{"state", id}, {"type", t}}, {}, {}, false},
      [&](WorldState& s, Json&) -> std::uint32_t {
        if (state == EventSourceStateId::privateState || t >= s.input.counters.size()) return 0;
        return s.input.counters[t];
      });
}

}  // namespace platform
