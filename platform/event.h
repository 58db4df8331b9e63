#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Input events: made by this program, read in a tap's callback, posted into the system's event
// stream or to one process; and the HID system's per-type event counters.
//
// Thread-safety: the free functions may be called from any thread. An Event is a shared handle
// (copies name the same event, as the system's references do); one event must not be changed on
// two threads at once. Reading and changing an event's fields never blocks.

namespace platform {

// Event types as the system numbers them; the two tap notices are not input events.
enum class EventType : std::uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  appKitDefined = 13,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

using EventMask = std::uint64_t;
constexpr EventMask eventMaskBit(EventType type) {
  return EventMask{1} << static_cast<std::uint32_t>(type);
}

// Modifier flags of an event: device-independent bits (below) and the device-dependent low bits
// that tell left from right keys.
using EventFlags = std::uint64_t;
constexpr EventFlags eventFlagMaskAlphaShift = 0x10000;
constexpr EventFlags eventFlagMaskShift = 0x20000;
constexpr EventFlags eventFlagMaskControl = 0x40000;
constexpr EventFlags eventFlagMaskAlternate = 0x80000;
constexpr EventFlags eventFlagMaskCommand = 0x100000;
constexpr EventFlags eventFlagMaskNumericPad = 0x200000;
constexpr EventFlags eventFlagMaskSecondaryFn = 0x800000;

// Fields of an event, by the system's numbers. Any number may be used (EventField{51}); the
// named ones are those the system documents. Every field reads as an integer and as a double.
enum class EventField : std::uint32_t {
  mouseEventClickState = 1,
  mouseEventButtonNumber = 3,
  mouseEventSubtype = 7,
  keyboardEventKeycode = 9,
  scrollWheelEventDeltaAxis1 = 11,
  scrollWheelEventDeltaAxis2 = 12,
  eventTargetUnixProcessID = 40,
  eventSourceUnixProcessID = 41,
  eventSourceUserData = 42,
  eventSourceStateID = 45,
  mouseEventWindowUnderMousePointer = 91,
  mouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92,
  scrollWheelEventFixedPtDeltaAxis1 = 93,
  scrollWheelEventFixedPtDeltaAxis2 = 94,
  scrollWheelEventPointDeltaAxis1 = 96,
  scrollWheelEventPointDeltaAxis2 = 97,
};

enum class MouseButton : std::uint32_t { left = 0, right = 1, center = 2 };
enum class ScrollEventUnit : std::uint32_t { pixel = 0, line = 1 };

// Whose view of the input a counter reads: the HID system's counts the hardware's events alone.
enum class EventSourceStateId : std::int32_t {
  privateState = -1,
  combinedSessionState = 0,
  hidSystemState = 1,
};

// Global display coordinates, top-left origin.
struct EventPoint {
  double x = 0;
  double y = 0;
  bool operator==(const EventPoint&) const = default;
};

class Event {
 public:
  struct Data;
  explicit Event(std::shared_ptr<Data> data);

  EventType type() const;
  void setType(EventType type);
  // The field's value; 0 for a field the event does not carry. Setting one form sets both (a
  // double read as an integer drops its fraction).
  std::int64_t integerValueField(EventField field) const;
  void setIntegerValueField(EventField field, std::int64_t value);
  double doubleValueField(EventField field) const;
  void setDoubleValueField(EventField field, double value);
  EventPoint location() const;
  void setLocation(EventPoint location);
  // Nanoseconds of system uptime.
  std::uint64_t timestamp() const;
  void setTimestamp(std::uint64_t timestamp);
  EventFlags flags() const;
  void setFlags(EventFlags flags);
  // The text a key event types, as UTF-16 units; empty when it carries none.
  std::u16string unicodeString() const;
  void setUnicodeString(std::u16string_view text);

  // The system's side of the event.
  const std::shared_ptr<Data>& data() const { return data_; }

 private:
  std::shared_ptr<Data> data_;
};

// A new source-less event of type null, located at the pointer and stamped with the uptime now:
// how the pointer's position is read. Nothing when the system cannot make one.
std::optional<Event> createEvent();
// A source-less mouse event of the type at the point for the button (click state 1 for a press
// or release). Nothing when the system cannot make one.
std::optional<Event> createMouseEvent(EventType type, EventPoint point, MouseButton button);
// A source-less key-down or key-up event of the key code. Nothing when it cannot be made.
std::optional<Event> createKeyboardEvent(std::uint16_t keyCode, bool keyDown);
// A source-less scroll-wheel event: wheel 1 is the vertical axis, wheel 2 the horizontal one
// (wheelCount 1 to 3; the wheels beyond it are 0). Nothing when it cannot be made.
std::optional<Event> createScrollWheelEvent(ScrollEventUnit unit, std::uint32_t wheelCount,
                                            std::int32_t wheel1, std::int32_t wheel2,
                                            std::int32_t wheel3);

// Where an event enters the system's stream (and where a tap sits in it).
enum class EventTapLocation { hid, session, annotatedSession };

// Posts the event into the stream at that point, stamped with this process as its source; the
// system takes a copy. Posting does not report success.
void postEvent(EventTapLocation location, const Event& event);
// Posts the event to one process alone: it passes that process's taps and reaches the process,
// never the session's stream. Posting does not report success.
void postEventToPid(pid_t pid, const Event& event);

// How many events of the type the source state has seen, as a 32-bit count that wraps.
std::uint32_t eventSourceCounterForEventType(EventSourceStateId state, EventType type);

// The private system call that sets an event's window-local location, found by name
// ("CGEventSetWindowLocation") in the library below.
inline constexpr const char* kSkyLightLibraryPath =
    "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
using SetWindowLocationFunction = void (*)(Event* event, EventPoint point);

}  // namespace platform
