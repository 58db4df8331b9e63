#include "platform/sim/windows/window_order.h"

#include <algorithm>

namespace platform::sim {

void bringWindowToFront(WorldState& s, std::uint32_t window) {
  auto found = std::find_if(s.windows.begin(), s.windows.end(),
                            [&](const Window& w) { return w.id == window; });
  if (found != s.windows.end()) std::rotate(s.windows.begin(), found, found + 1);
}

void bringAppWindowsToFront(WorldState& s, pid_t pid) {
  std::stable_partition(s.windows.begin(), s.windows.end(),
                        [&](const Window& w) { return w.pid == pid; });
}

}  // namespace platform::sim
