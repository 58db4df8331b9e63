#include <memory>
#include <utility>

#include "platform/event_tap.h"
#include "platform/sim/world.h"

namespace platform {

struct Event::Data {
  sim::TapEvent event;
};

Event::Event(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

std::int64_t Event::integerValueField(EventField field) const {
  return field == EventField::keyboardEventKeycode ? data_->event.keyCode : 0;
}

EventFlags Event::flags() const { return data_->event.flags; }

namespace {

using sim::EventTapRecord;
using sim::Grant;
using sim::Json;
using sim::TapEvent;
using sim::World;
using sim::WorldState;

struct Delivery {
  EventTapCallback callback = nullptr;
  void* userInfo = nullptr;
  std::optional<TapEvent> event;
};

// The next event queued for the tap, one at a time, so a callback that ends its tap stops the
// rest.
Delivery nextDelivery(std::int64_t tap) {
  return World::shared().perform(
      {"eventTapDelivery", Json::object(), {}, {}, false}, [&](WorldState& s, Json&) {
        EventTapRecord* record = s.eventTaps.tap(tap);
        if (!record || record->invalidated || record->pending.empty()) {
          return Delivery{};
        }
        Delivery d{record->callback, record->userInfo, record->pending.front()};
        record->pending.pop_front();
        return d;
      });
}

// The tap's run-loop source: hands every queued event to the callback on the loop's thread.
void deliver(std::int64_t tap) {
  for (Delivery d = nextDelivery(tap); d.event; d = nextDelivery(tap)) {
    World::shared().perform({"eventTapCallback", Json{{"tap", tap},
                                                      {"type", d.event->type},
                                                      {"keyCode", d.event->keyCode},
                                                      {"flags", d.event->flags}}},
                            [](WorldState&, Json&) {});
    Event event(std::make_shared<const Event::Data>(Event::Data{*d.event}));
    d.callback(EventTapProxy{tap}, static_cast<EventType>(d.event->type), &event, d.userInfo);
  }
}

}  // namespace

std::optional<EventTap> createEventTap(EventTapLocation location, EventTapPlacement placement,
                                       EventTapOptions options, EventMask mask,
                                       EventTapCallback callback, void* userInfo) {
  Json args{{"location", sim::eventTapLocationName(location)},
            {"placement", sim::eventTapPlacementName(placement)},
            {"options", sim::eventTapOptionsName(options)},
            {"mask", mask}};
  return World::shared().perform(
      {"createEventTap", std::move(args)},
      [&](WorldState& s, Json& out) -> std::optional<EventTap> {
        // Listening needs Input Monitoring; a tap that may change events needs Accessibility.
        const Grant needed = options == EventTapOptions::listenOnly ? s.permissions.inputMonitoring
                                                                    : s.permissions.accessibility;
        if (s.eventTaps.creationFails || needed != Grant::granted || !callback) {
          out["created"] = false;
          return std::nullopt;
        }
        EventTapRecord record;
        record.id = s.eventTaps.nextId++;
        record.location = location;
        record.placement = placement;
        record.options = options;
        record.mask = mask;
        record.callback = callback;
        record.userInfo = userInfo;
        s.eventTaps.taps.push_back(std::move(record));
        out["created"] = true;
        out["tap"] = s.eventTaps.taps.back().id;
        return EventTap{s.eventTaps.taps.back().id};
      });
}

std::optional<EventTapSource> createEventTapSource(EventTap tap, std::int64_t order) {
  return World::shared().perform(
      {"createEventTapSource", Json{{"tap", tap.id}, {"order", order}}},
      [&](WorldState& s, Json& out) -> std::optional<EventTapSource> {
        EventTapRecord* record = s.eventTaps.tap(tap.id);
        if (s.eventTaps.runLoopSourceFails || !record || record->invalidated) {
          out["created"] = false;
          return std::nullopt;
        }
        record->hasSource = true;
        out["created"] = true;
        return EventTapSource{tap.id};
      });
}

void addEventTapSource(RunLoop& loop, EventTapSource source, RunLoopMode mode) {
  const std::int64_t tap = source.tap;
  // The loop's source exists before the world knows of it, so a wake always finds it.
  const RunLoop::Id id = loop.addSource([tap] { deliver(tap); });
  std::shared_ptr<RunLoop::Impl> impl = loop.impl();
  const bool added = World::shared().perform(
      {"addEventTapSource", Json{{"tap", tap}, {"mode", sim::runLoopModeName(mode)}}},
      [&](WorldState& s, Json& out) {
        EventTapRecord* record = s.eventTaps.tap(tap);
        const bool ok = record && !record->invalidated && record->hasSource && !record->mode;
        out["added"] = ok;
        if (!ok) return false;
        record->mode = mode;
        record->wake = [impl, id] { RunLoop(impl).signalSource(id); };
        if (!record->pending.empty()) record->wake();
        return true;
      });
  if (!added) loop.removeSource(id);
}

void enableEventTap(EventTap tap, bool enable) {
  World::shared().perform({"enableEventTap", Json{{"tap", tap.id}, {"enable", enable}}},
                          [&](WorldState& s, Json&) {
                            EventTapRecord* record = s.eventTaps.tap(tap.id);
                            if (record && !record->invalidated) record->enabled = enable;
                          });
}

bool eventTapIsEnabled(EventTap tap) {
  return World::shared().perform({"eventTapIsEnabled", Json{{"tap", tap.id}}, {}, {}, false},
                                 [&](WorldState& s, Json&) {
                                   const EventTapRecord* record = s.eventTaps.tap(tap.id);
                                   return record && !record->invalidated && record->enabled;
                                 });
}

void invalidateEventTap(EventTap tap) {
  World::shared().perform({"invalidateEventTap", Json{{"tap", tap.id}}}, [&](WorldState& s, Json&) {
    EventTapRecord* record = s.eventTaps.tap(tap.id);
    if (!record) return;
    record->invalidated = true;
    record->enabled = false;
    record->pending.clear();
    // Its loop source stays registered but finds nothing from now on.
    record->wake = nullptr;
  });
}

}  // namespace platform
