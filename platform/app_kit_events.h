#pragma once

#include <cstdint>
#include <optional>

#include "platform/event.h"

// Events made the way the application framework makes them (its "other" events, defined by the
// framework, and its mouse events) and handed over as system events, ready to post. The
// framework builds them on the main thread alone.
//
// Thread-safety: main thread only (a call elsewhere aborts the process, as the framework does).

namespace platform {

// An event of type appKitDefined with the framework's subtype and two data words.
struct AppKitDefinedEventSpec {
  EventPoint location;
  EventFlags flags = 0;
  std::uint64_t timestamp = 0;
  std::int64_t windowNumber = 0;
  std::int16_t subtype = 0;
  std::int64_t data1 = 0;
  std::int64_t data2 = 0;
};

// A mouse event of the framework: type leftMouseDown, leftMouseUp and the like.
struct AppKitMouseEventSpec {
  EventType type = EventType::leftMouseDown;
  EventPoint location;
  EventFlags flags = 0;
  std::uint64_t timestamp = 0;
  std::int64_t windowNumber = 0;
  std::int64_t eventNumber = 0;
  std::int64_t clickCount = 1;
  double pressure = 1.0;
};

// The field of a system event that carries an appKitDefined event's subtype.
inline constexpr EventField kAppKitDefinedSubtypeField = EventField{83};

// The system event of the framework's event; nothing when the framework cannot make one.
std::optional<Event> createAppKitDefinedEvent(const AppKitDefinedEventSpec& spec);
std::optional<Event> createAppKitMouseEvent(const AppKitMouseEventSpec& spec);

}  // namespace platform
