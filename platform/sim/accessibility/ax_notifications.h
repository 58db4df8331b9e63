#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/accessibility.h"
#include "platform/sim/world/world_state.h"

// The notifications an application sends its observers when the world changes under it: the
// state of every observed application before a change, and what differs after it.
//
// Thread-safety: functions of the state they are given; the caller holds the world's mutex.

namespace platform::sim {

struct NoticeBaseline {
  struct Observed {
    pid_t pid = 0;
    std::uint64_t serial = 0;
    SharedTree ui;  // kept, so an edit of the world's tree leaves this one as it was
    std::optional<AXElement> focusedWindow;
    std::optional<AXElement> focusedElement;
    std::vector<Window> windows;  // the application's
  };
  std::vector<Observed> apps;
};

// The state of the applications a live observer watches (none: an empty baseline).
NoticeBaseline noticeBaseline(const WorldState& state);

// Posts to the observers what changed since the baseline: the focused window and element, values,
// selections, elements that left the tree, and windows that moved or were resized.
void postChanges(WorldState& state, const NoticeBaseline& baseline);

}  // namespace platform::sim
