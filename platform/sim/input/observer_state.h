#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/event.h"
#include "platform/notifications.h"
#include "platform/queue.h"
#include "platform/sim/input/event_data.h"

// This program's notification observers and global event monitors, and what the desktop has
// posted to them and not yet handed over. Not part of the scenario; dumped as
// "notificationObservers" and "eventMonitors".
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct WorldState;

struct NotificationObserverRecord {
  std::uint64_t id = 0;
  NotificationCenter center = NotificationCenter::defaultCenter;
  std::string name;
  Block block;
};

struct EventMonitorRecord {
  std::uint64_t id = 0;
  EventMask mask = 0;
  std::function<void(const Event&)> handler;
};

struct ObserverState {
  std::vector<NotificationObserverRecord> observers;  // in the order they were added
  std::vector<EventMonitorRecord> monitors;
  std::uint64_t nextId = 1;
  // Posted, each waiting for its pass on the main queue: observers and monitors are read when
  // it runs, so a change the world dropped hands nothing over.
  std::deque<std::pair<NotificationCenter, std::string>> notifications;
  std::deque<std::pair<std::uint64_t, EventData>> events;  // by monitor id
};

// Posts the notification to the center: every observer of it then runs on the main queue.
void postNotification(ObserverState& state, NotificationCenter center, const std::string& name);

// The event has reached the application it was sent to: unless that is this program, the
// monitors whose mask holds its type get a copy on the main thread (key events only while this
// program is trusted for Accessibility).
void showToGlobalMonitors(WorldState& s, const EventData& event);

nlohmann::ordered_json notificationObserversJson(const ObserverState& state);
nlohmann::ordered_json eventMonitorsJson(const ObserverState& state);

}  // namespace platform::sim
