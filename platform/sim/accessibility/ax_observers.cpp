#include <memory>
#include <utility>

#include "platform/ax_observer.h"
#include "platform/sim/accessibility/ax_element_handle.h"
#include "platform/sim/accessibility/ax_observer_state.h"
#include "platform/sim/accessibility/ax_tree.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace sim {

AXObserverRecord* AXObserverState::observer(std::int64_t id) {
  for (AXObserverRecord& record : observers) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

bool AXObserverState::watches(pid_t pid) const {
  for (const AXObserverRecord& record : observers) {
    if (!record.released && record.pid == pid && !record.registrations.empty()) return true;
  }
  return false;
}

void AXObserverState::post(const AXElement& element, const std::string& notification) {
  for (AXObserverRecord& record : observers) {
    if (record.released || record.pid != element.pid()) continue;
    bool queued = false;
    for (const AXObserverRecord::Registration& r : record.registrations) {
      if (r.notification != notification) continue;
      if (!r.element.handle()->application && !(r.element == element)) continue;
      record.pending.push_back({element, notification, r.refcon});
      queued = true;
    }
    if (queued && record.wake) record.wake();
  }
}

}  // namespace sim

namespace {

using sim::AXObserverRecord;
using sim::Json;
using sim::World;
using sim::WorldState;

// The record's keys of a message's element: "pid", then "element" or "path".
Json elementKeys(const WorldState& s, const AXElement& element) {
  sim::MessageEntry entry;
  sim::nameElement(s, *element.handle(), entry);
  Json keys{{"pid", entry.pid}};
  sim::addElementKeys(entry.naming, entry.name, [&](std::string_view key, Json value) {
    keys[std::string(key)] = std::move(value);
  });
  return keys;
}

struct Delivery {
  AXObserverCallback callback = nullptr;
  std::optional<sim::AXNotice> notice;
};

// The next notification queued for the observer, one at a time, so a callback that releases
// its observer stops the rest.
Delivery nextDelivery(std::int64_t observer) {
  return World::shared().perform(
      {"observerDelivery", Json::object(), {}, {}, false}, [&](WorldState& s, Json&) {
        AXObserverRecord* record = s.axObservers.observer(observer);
        if (!record || record->released || !record->wake || record->pending.empty()) {
          return Delivery{};
        }
        Delivery d{record->callback, std::move(record->pending.front())};
        record->pending.pop_front();
        return d;
      });
}

void deliver(std::int64_t observer) {
  for (Delivery d = nextDelivery(observer); d.notice; d = nextDelivery(observer)) {
    const sim::AXNotice& notice = *d.notice;
    World::shared().performAbout(
        [&](const WorldState&) {
          return sim::CallSubject{"observerCallback", notice.element.pid(), {}};
        },
        [&](WorldState& s, sim::CallLog& log) {
          Json keys{{"observer", observer}};
          keys.update(elementKeys(s, notice.element));
          keys["notification"] = notice.notification;
          log.append("observerCallback", std::move(keys));
        });
    d.callback(AXObserver{observer}, notice.element, notice.notification, notice.refcon);
  }
}

}  // namespace

AXError createObserver(pid_t pid, AXObserverCallback callback, AXObserver& observer) {
  return World::shared().perform({"createObserver", Json{{"pid", pid}}, pid},
                                 [&](WorldState& s, Json& out) {
                                   AXError error = kAXErrorSuccess;
                                   const sim::App* app = s.app(pid);
                                   if (!callback) {
                                     error = kAXErrorIllegalArgument;
                                   } else if (s.permissions.accessibility != sim::Grant::granted) {
                                     error = kAXErrorAPIDisabled;
                                   } else if (!app || app->terminated) {
                                     error = kAXErrorInvalidUIElement;
                                   }
                                   out["error"] = error;
                                   if (error != kAXErrorSuccess) return error;
                                   AXObserverRecord record;
                                   record.id = s.axObservers.nextId++;
                                   record.pid = pid;
                                   record.callback = callback;
                                   s.axObservers.observers.push_back(std::move(record));
                                   observer = AXObserver{s.axObservers.observers.back().id};
                                   out["observer"] = observer.id;
                                   return kAXErrorSuccess;
                                 });
}

AXError addNotification(AXObserver observer, const AXElement& element,
                        std::string_view notification, void* refcon) {
  return World::shared().performAbout(
      [&](const WorldState&) {
        return sim::CallSubject{"addNotification", element.pid(), {}};
      },
      [&](WorldState& s, sim::CallLog& log) {
        Json keys{{"observer", observer.id}};
        keys.update(elementKeys(s, element));
        keys["notification"] = notification;
        AXError error = kAXErrorSuccess;
        AXObserverRecord* record = s.axObservers.observer(observer.id);
        sim::AXNode node;
        if (!record || record->released || record->pid != element.pid()) {
          error = kAXErrorIllegalArgument;
        } else if (s.permissions.accessibility != sim::Grant::granted) {
          error = kAXErrorAPIDisabled;
        } else {
          error = sim::locateElement(s, *element.handle(), node);
        }
        if (error == kAXErrorSuccess) {
          record->registrations.push_back({element, std::string(notification), refcon});
        }
        keys["error"] = error;
        log.append("addNotification", std::move(keys));
        return error;
      });
}

void addObserverSource(RunLoop& loop, AXObserver observer, RunLoopMode mode) {
  const std::int64_t id = observer.id;
  // The loop's source exists before the world knows of it, so a wake always finds it.
  const RunLoop::Id source = loop.addSource([id] { deliver(id); });
  std::shared_ptr<RunLoop::Impl> impl = loop.impl();
  const bool added = World::shared().perform(
      {"addObserverSource", Json{{"observer", id}, {"mode", sim::runLoopModeName(mode)}}},
      [&](WorldState& s, Json& out) {
        AXObserverRecord* record = s.axObservers.observer(id);
        const bool ok = record && !record->released && !record->wake;
        out["added"] = ok;
        if (!ok) return false;
        record->wake = [impl, source] { RunLoop(impl).signalSource(source); };
        if (!record->pending.empty()) record->wake();
        return true;
      });
  if (!added) loop.removeSource(source);
}

void removeObserverSource(AXObserver observer) {
  World::shared().perform({"removeObserverSource", Json{{"observer", observer.id}}},
                          [&](WorldState& s, Json&) {
                            // Its loop source stays registered but finds nothing from now on.
                            if (AXObserverRecord* record = s.axObservers.observer(observer.id)) {
                              record->wake = nullptr;
                            }
                          });
}

void releaseObserver(AXObserver observer) {
  World::shared().perform({"releaseObserver", Json{{"observer", observer.id}}},
                          [&](WorldState& s, Json&) {
                            AXObserverRecord* record = s.axObservers.observer(observer.id);
                            if (!record) return;
                            record->released = true;
                            record->wake = nullptr;
                            record->pending.clear();
                            record->registrations.clear();
                          });
}

}  // namespace platform
