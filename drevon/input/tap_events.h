#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "drevon/core/bounds.h"
#include "platform/event_tap.h"

// What the protections read from the events their taps see, and the taps and posts they make
// beyond the session taps.
//
// Thread-safety: any thread.

namespace drevon {

// True for the notices that the system disabled a tap (by time-out or by user input).
inline bool isTapNotice(platform::EventType type) {
  return type == platform::EventType::tapDisabledByTimeout ||
         type == platform::EventType::tapDisabledByUserInput;
}

// The event's integer field by the system's number; 0 for one it does not carry.
std::int64_t eventField(const platform::Event& event, std::uint32_t field);
// The event's location in global display points.
Point eventLocation(const platform::Event& event);
// The event's timestamp, system uptime in nanoseconds.
std::uint64_t eventTimestampNs(const platform::Event& event);

// An active tap, at the tail, of the events addressed to the process.
std::optional<platform::EventTap> createProcessTap(pid_t pid, platform::EventMask mask,
                                                   platform::EventTapCallback callback,
                                                   void* userInfo);
// Posts the event unchanged to the process.
void postToProcess(pid_t pid, const platform::Event& event);

}  // namespace drevon
