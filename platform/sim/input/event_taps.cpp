#include <memory>
#include <utility>

#include "platform/event_tap.h"
#include "platform/sim/accessibility/ax_notifications.h"
#include "platform/sim/input/event_handle.h"
#include "platform/sim/input/input_delivery.h"
#include "platform/sim/world/world.h"

namespace platform {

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
  bool listenOnly = true;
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
        Delivery d{record->callback, record->userInfo,
                   record->options == EventTapOptions::listenOnly, record->pending.front()};
        record->pending.pop_front();
        return d;
      });
}

// The tap's run-loop source: hands every queued event to the callback on the loop's thread.
void deliver(std::int64_t tap) {
  for (Delivery d = nextDelivery(tap); d.event; d = nextDelivery(tap)) {
    const sim::EventData& data = d.event->event;
    World::shared().perform(
        {"eventTapCallback", Json{{"tap", tap},
                                  {"type", data.type},
                                  {"keyCode", data.integer(EventField::keyboardEventKeycode)},
                                  {"flags", data.flags}}},
        [](WorldState&, Json&) {});
    Event event = sim::eventHandle(data);
    const Event* passed =
        d.callback(EventTapProxy{tap}, static_cast<EventType>(data.type), &event, d.userInfo);
    if (d.listenOnly || data.type >= 64) continue;
    // An active tap holds the event up: the rest of its way waits for the answer.
    World::shared().performAbout(
        [](const WorldState&) {
          return sim::CallSubject{"eventTapPassed", {}, {}};
        },
        [&](WorldState& s, sim::CallLog& log) {
          if (passed) {
            const sim::EventData& onward = sim::eventDataOf(*passed);
            if (!sim::passEvent(s.eventTaps, onward, d.event->next, d.event->reaches)) {
              // What the application does with it, its observers hear of, as after a command.
              const sim::NoticeBaseline baseline = sim::noticeBaseline(s);
              sim::eventArrives(s, log, onward, d.event->reaches);
              if (!baseline.apps.empty()) sim::postChanges(s, baseline);
            }
          } else {
            log.append("eventSwallowed", Json{{"tap", tap}, {"type", data.type}});
          }
        });
  }
}

}  // namespace

namespace {

std::optional<EventTap> makeTap(const char* call, EventTapLocation location,
                                std::optional<pid_t> pid, EventTapPlacement placement,
                                EventTapOptions options, EventMask mask, EventTapCallback callback,
                                void* userInfo) {
  Json args = pid ? Json{{"pid", *pid}} : Json{{"location", sim::eventTapLocationName(location)}};
  args["placement"] = sim::eventTapPlacementName(placement);
  args["options"] = sim::eventTapOptionsName(options);
  args["mask"] = mask;
  return World::shared().perform(
      {call, std::move(args), pid}, [&](WorldState& s, Json& out) -> std::optional<EventTap> {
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
        record.pid = pid;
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

}  // namespace

std::optional<EventTap> createEventTap(EventTapLocation location, EventTapPlacement placement,
                                       EventTapOptions options, EventMask mask,
                                       EventTapCallback callback, void* userInfo) {
  return makeTap("createEventTap", location, std::nullopt, placement, options, mask, callback,
                 userInfo);
}

std::optional<EventTap> createEventTapForPid(pid_t pid, EventTapPlacement placement,
                                             EventTapOptions options, EventMask mask,
                                             EventTapCallback callback, void* userInfo) {
  return makeTap("createEventTapForPid", EventTapLocation::session, pid, placement, options, mask,
                 callback, userInfo);
}

bool eventTapIsEnabled(EventTap tap) {
  return World::shared().perform(
      {"eventTapIsEnabled", Json{{"tap", tap.id}}}, [&](WorldState& s, Json& out) {
        const EventTapRecord* record = s.eventTaps.tap(tap.id);
        const bool enabled = record && record->enabled && !record->invalidated;
        out["enabled"] = enabled;
        return enabled;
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
