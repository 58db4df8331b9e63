#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/event.h"
#include "platform/run_loop.h"

// Event taps: a callback that sees the input events of the login session (or those addressed to
// one process) as they pass. A tap is
// created for a mask of event types, gets a run-loop source, and delivers on the loop that source
// was added to. The system may disable a tap (its callback was too slow, or secure input began);
// the tap's callback is then told once with a tap-disabled type and gets nothing more until the
// tap is enabled again.
//
// Thread-safety: every function may be called from any thread; a tap's callback runs on the
// thread of the run loop its source was added to. Handles are plain values naming a tap.

namespace platform {

enum class EventTapPlacement { headInsert, tailAppend };
enum class EventTapOptions { defaultTap, listenOnly };

// Names the tap to its callback.
struct EventTapProxy {
  std::int64_t tap = 0;
};

// Returns the event to pass on, changed or not, or nullptr to swallow it (a listen-only tap's
// answer is ignored: it sees the events without holding them up). userInfo is what the tap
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
// The same for a tap that sees only the events addressed to one process: those posted to it and
// the session's events it receives. Returns nothing when the system refuses one, as above.
std::optional<EventTap> createEventTapForPid(pid_t pid, EventTapPlacement placement,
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
