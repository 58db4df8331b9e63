// Notification observers and global event monitors of this program.

#include <optional>
#include <utility>
#include <vector>

#include "platform/event_monitor.h"
#include "platform/notifications.h"
#include "platform/sim/input/event_handle.h"
#include "platform/sim/input/observer_state.h"
#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::Json;
using sim::World;
using sim::WorldState;

const char* centerName(NotificationCenter center) {
  return center == NotificationCenter::workspace ? "workspace" : "default";
}

// Hands the oldest posted notification to its observers, outside the world's lock.
void deliverNotification() {
  std::vector<Block> blocks;
  World::shared().performAbout(
      [](const WorldState&) {
        return sim::CallSubject{"notification", {}, {}};
      },
      [&](WorldState& s, sim::CallLog& log) {
        if (s.observers.notifications.empty()) return;
        const auto [center, name] = s.observers.notifications.front();
        s.observers.notifications.pop_front();
        for (const sim::NotificationObserverRecord& o : s.observers.observers) {
          if (o.center == center && o.name == name) blocks.push_back(o.block);
        }
        log.append(
            "notification",
            Json{{"center", centerName(center)}, {"name", name}, {"observers", blocks.size()}});
      });
  for (const Block& block : blocks) block();
}

void deliverMonitoredEvent() {
  std::function<void(const Event&)> handler;
  std::optional<sim::EventData> data;
  World::shared().perform({"eventMonitorDelivery", Json::object(), {}, {}, false},
                          [&](WorldState& s, Json&) {
                            if (s.observers.events.empty()) return;
                            auto [id, event] = std::move(s.observers.events.front());
                            s.observers.events.pop_front();
                            for (const sim::EventMonitorRecord& m : s.observers.monitors) {
                              if (m.id == id) handler = m.handler;
                            }
                            data = std::move(event);
                          });
  if (!handler || !data) return;
  World::shared().perform(
      {"eventMonitorHandler", Json{{"type", data->type},
                                   {"keyCode", data->integer(EventField::keyboardEventKeycode)},
                                   {"flags", data->flags}}},
      [](WorldState&, Json&) {});
  handler(sim::eventHandle(*data));
}

}  // namespace

NotificationObserver addObserver(NotificationCenter center, const std::string& name, Block block) {
  return World::shared().perform(
      {"addObserver", Json{{"center", centerName(center)}, {"name", name}}},
      [&](WorldState& s, Json& args) {
        const std::uint64_t id = s.observers.nextId++;
        s.observers.observers.push_back({id, center, name, std::move(block)});
        args["observer"] = id;
        return id;
      });
}

void removeObserver(NotificationObserver observer) {
  World::shared().perform(
      {"removeObserver", Json{{"observer", observer}}}, [&](WorldState& s, Json&) {
        std::erase_if(s.observers.observers, [&](const auto& o) { return o.id == observer; });
      });
}

std::optional<EventMonitor> addGlobalMonitorForEvents(EventMask mask,
                                                      std::function<void(const Event&)> handler) {
  sim::requireMainThread("addGlobalMonitorForEvents");
  return World::shared().perform({"addGlobalMonitorForEvents", Json{{"mask", mask}}},
                                 [&](WorldState& s, Json& args) -> std::optional<EventMonitor> {
                                   const std::uint64_t id = s.observers.nextId++;
                                   s.observers.monitors.push_back({id, mask, std::move(handler)});
                                   args["monitor"] = id;
                                   return id;
                                 });
}

void removeMonitor(EventMonitor monitor) {
  sim::requireMainThread("removeMonitor");
  World::shared().perform({"removeMonitor", Json{{"monitor", monitor}}}, [&](WorldState& s, Json&) {
    std::erase_if(s.observers.monitors, [&](const auto& m) { return m.id == monitor; });
  });
}

}  // namespace platform

namespace platform::sim {

void postNotification(ObserverState& state, NotificationCenter center, const std::string& name) {
  state.notifications.emplace_back(center, name);
  mainQueue().async(deliverNotification);
}

void showToGlobalMonitors(WorldState& s, const EventData& event) {
  const bool key = event.type >= 10 && event.type <= 12;
  std::int64_t addressee = event.integer(EventField::eventTargetUnixProcessID);
  if (addressee == 0 && key) addressee = s.foreground.keyFocusPid;
  if (addressee == s.self.app.pid) return;
  if (key && s.permissions.accessibility != Grant::granted) return;
  if (event.type >= 64) return;
  for (const EventMonitorRecord& m : s.observers.monitors) {
    if ((m.mask & (EventMask{1} << event.type)) == 0) continue;
    s.observers.events.emplace_back(m.id, event);
    mainQueue().async(deliverMonitoredEvent);
  }
}

Json notificationObserversJson(const ObserverState& state) {
  Json list = Json::array();
  for (const NotificationObserverRecord& o : state.observers) {
    list.push_back(Json{{"id", o.id}, {"center", centerName(o.center)}, {"name", o.name}});
  }
  return list;
}

Json eventMonitorsJson(const ObserverState& state) {
  Json list = Json::array();
  for (const EventMonitorRecord& m : state.monitors) {
    list.push_back(Json{{"id", m.id}, {"mask", m.mask}});
  }
  return list;
}

}  // namespace platform::sim
