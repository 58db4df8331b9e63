#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/event.h"

// Global event monitors: copies of the input events the session sends to other applications,
// handed to this program. A monitor only observes: it cannot change or hold back an event, and
// it never sees events sent to this program. Key events reach a monitor only while this program
// is trusted for Accessibility.
//
// Thread-safety: main thread only (checked; another thread aborts the process). Handlers run on
// the main thread, one event at a time, in the order the events reached their applications.

namespace platform {

using EventMonitor = std::uint64_t;

// Installs a monitor of the event types in the mask (eventMaskBit). Returns its token, or
// nothing when the system installs no monitor. REQUIRES: main thread.
std::optional<EventMonitor> addGlobalMonitorForEvents(EventMask mask,
                                                      std::function<void(const Event&)> handler);
// The monitor's handler runs no more. REQUIRES: main thread.
void removeMonitor(EventMonitor monitor);

}  // namespace platform
