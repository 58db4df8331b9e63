#include "platform/app_kit_events.h"

#include "platform/sim/input/event_handle.h"
#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::EventData;
using sim::Json;
using sim::World;
using sim::WorldState;

// The framework's window number travels in the system event's window field.
constexpr EventField kWindowNumberField{51};
constexpr EventField kPressureField{2};

}  // namespace

std::optional<Event> createAppKitDefinedEvent(const AppKitDefinedEventSpec& spec) {
  sim::requireMainThread("createAppKitDefinedEvent");
  Json args{{"subtype", spec.subtype},   {"windowNumber", spec.windowNumber},
            {"flags", spec.flags},       {"x", spec.location.x},
            {"y", spec.location.y},      {"timestamp", spec.timestamp},
            {"data1", spec.data1},       {"data2", spec.data2}};
  return World::shared().perform({"createAppKitDefinedEvent", std::move(args)},
                                 [&](WorldState&, Json& out) -> std::optional<Event> {
                                   EventData event;
                                   event.type = static_cast<std::uint32_t>(EventType::appKitDefined);
                                   event.location = spec.location;
                                   event.flags = spec.flags;
                                   event.timestamp = spec.timestamp;
                                   event.setInteger(kAppKitDefinedSubtypeField, spec.subtype);
                                   if (spec.windowNumber != 0) {
                                     event.setInteger(kWindowNumberField, spec.windowNumber);
                                   }
                                   out["created"] = true;
                                   return sim::eventHandle(event);
                                 });
}

std::optional<Event> createAppKitMouseEvent(const AppKitMouseEventSpec& spec) {
  sim::requireMainThread("createAppKitMouseEvent");
  const auto type = static_cast<std::uint32_t>(spec.type);
  Json args{{"type", type},
            {"x", spec.location.x},
            {"y", spec.location.y},
            {"windowNumber", spec.windowNumber},
            {"eventNumber", spec.eventNumber},
            {"clickCount", spec.clickCount},
            {"pressure", spec.pressure}};
  return World::shared().perform(
      {"createAppKitMouseEvent", std::move(args)},
      [&](WorldState& s, Json& out) -> std::optional<Event> {
        const bool made = sim::isMouseType(type) && s.input.create(sim::EventKind::mouse);
        out["created"] = made;
        if (!made) return std::nullopt;
        EventData event;
        event.type = type;
        event.location = spec.location;
        event.flags = spec.flags;
        event.timestamp = spec.timestamp;
        event.setInteger(EventField::mouseEventClickState, spec.clickCount);
        event.setReal(kPressureField, spec.pressure);
        if (spec.windowNumber != 0) event.setInteger(kWindowNumberField, spec.windowNumber);
        return sim::eventHandle(event);
      });
}

}  // namespace platform
