#pragma once

#include "drevon/core/bounds.h"
#include "platform/event.h"

// The system call that sets a posted event's window-local location ("CGEventSetWindowLocation"),
// private and looked up by name at run time. Window-local input needs it; without it that input
// reports itself unavailable.
//
// Thread-safety: may be called from any thread.

namespace drevon {

class WindowLocationAPI {
 public:
  // True when the setter was found. Looked up once, on first use, and kept for the process.
  static bool setterAvailable();
  // Sets the event's window-local location; false (nothing set) without the setter.
  static bool setLocal(platform::Event& event, Point local);
};

}  // namespace drevon
