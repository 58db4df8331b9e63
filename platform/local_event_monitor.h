#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Local monitors: this program's look at the key-down events the system delivers to it, before
// its windows handle them. A monitor passes an event on or swallows it.
//
// Thread-safety: main thread only (checked; another thread aborts the process); handlers run on
// the main thread.

namespace platform {

struct KeyDownEvent {
  std::uint16_t keyCode = 0;
  std::string characters;  // UTF-8
};

using LocalMonitorId = std::uint64_t;

// Installs a monitor of key-down events; the handler returns false to swallow the event (no
// later monitor and no window sees it). Returns the monitor's id.
LocalMonitorId addLocalKeyDownMonitor(std::function<bool(const KeyDownEvent&)> handler);

// Removes the monitor; harmless for one already removed.
void removeLocalMonitor(LocalMonitorId monitor);

}  // namespace platform
