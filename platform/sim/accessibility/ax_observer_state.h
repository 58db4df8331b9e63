#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/ax_observer.h"

// The accessibility observers this program made, each with the notifications it asked for and
// those the applications sent it that its loop has not delivered yet. They belong to the program,
// as its event taps do: loading a scenario keeps them.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct AXNotice {
  AXElement element;
  std::string notification;
  void* refcon = nullptr;
};

struct AXObserverRecord {
  struct Registration {
    AXElement element;  // the application element: every element of the application
    std::string notification;
    void* refcon = nullptr;
  };

  std::int64_t id = 0;
  pid_t pid = 0;
  AXObserverCallback callback = nullptr;
  bool released = false;
  std::vector<Registration> registrations;
  std::deque<AXNotice> pending;
  std::function<void()> wake;  // signals the source on its loop; empty while on none
};

struct AXObserverState {
  std::vector<AXObserverRecord> observers;  // in creation order
  std::int64_t nextId = 1;

  AXObserverRecord* observer(std::int64_t id);
  // Whether a live observer watches the pid.
  bool watches(pid_t pid) const;
  // Queues the notification about the element for every live observer of its pid that asked for
  // it, and wakes their loops.
  void post(const AXElement& element, const std::string& notification);
};

}  // namespace platform::sim
