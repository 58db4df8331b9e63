#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/run_loop.h"

// Event taps: a callback that sees the input events of the login session as they pass. A tap is
// created for a mask of event types, gets a run-loop source, and delivers on the loop that source
// was added to. The system may disable a tap (its callback was too slow, or secure input began);
// the tap's callback is then told once with a tap-disabled type and gets nothing more until the
// tap is enabled again.
//
// Thread-safety: every function may be called from any thread; a tap's callback runs on the
// thread of the run loop its source was added to. Handles are plain values naming a tap.

namespace platform {

// Event types as the system numbers them; the two tap notices are not input events.
enum class EventType : std::uint32_t {
  flagsChanged = 12,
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
constexpr EventFlags eventFlagMaskAlternate = 0x80000;

// Integer fields of an event, by the system's numbers.
enum class EventField : std::uint32_t {
  keyboardEventKeycode = 9,
};

// One event as a tap sees it.
class Event {
 public:
  struct Data;
  explicit Event(std::shared_ptr<const Data> data);

  // The field's value; 0 for a field the event does not carry.
  std::int64_t integerValueField(EventField field) const;
  EventFlags flags() const;

 private:
  std::shared_ptr<const Data> data_;
};

enum class EventTapLocation { hid, session, annotatedSession };
enum class EventTapPlacement { headInsert, tailAppend };
enum class EventTapOptions { defaultTap, listenOnly };

// Names the tap to its callback.
struct EventTapProxy {
  std::int64_t tap = 0;
};

// Returns the event to pass on (a listen-only tap's answer is ignored). userInfo is what the tap
// was created with; the system does not own it.
using EventTapCallback = Event* (*)(EventTapProxy proxy, EventType type, Event* event,
                                    void* userInfo);

// A tap (the system's port for it). Created enabled.
struct EventTap {
  std::int64_t id = 0;
};

// The tap's source for a run loop.
struct EventTapSource {
  std::int64_t tap = 0;
};

// Run-loop modes a source can be added in.
enum class RunLoopMode { defaultMode, commonModes };

// Returns the new tap, or nothing when the system refuses one (no Input Monitoring access for a
// listening tap, or the window server cannot make it).
std::optional<EventTap> createEventTap(EventTapLocation location, EventTapPlacement placement,
                                       EventTapOptions options, EventMask mask,
                                       EventTapCallback callback, void* userInfo);
// Returns the tap's run-loop source, or nothing when it cannot be made.
std::optional<EventTapSource> createEventTapSource(EventTap tap, std::int64_t order);
// Adds the source to the loop: from then on the tap's callback runs on that loop's thread.
void addEventTapSource(RunLoop& loop, EventTapSource source, RunLoopMode mode);
// Enables or disables the tap; a disabled tap sees no events.
void enableEventTap(EventTap tap, bool enable);
// Whether the tap is enabled now (false once the system disabled it or it was ended).
bool eventTapIsEnabled(EventTap tap);
// Ends the tap for good: its callback is not called again, its source leaves its loop.
void invalidateEventTap(EventTap tap);

}  // namespace platform
