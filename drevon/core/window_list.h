#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drevon/core/bounds.h"

// The window server's list reduced to the windows a session can be bound to: layer 0, with a
// number, an owner and sane bounds, front to back.
//
// Thread-safety: may be called from any thread.

namespace drevon {

struct Window {
  std::uint32_t id = 0;
  pid_t pid = 0;
  std::string title;  // empty when the window has none
  Rect rect;
};

// Without a window number: every such window, on screen or not. With one: that window alone,
// when it qualifies. Empty when the window server gives no list.
std::vector<Window> windows(std::optional<std::uint32_t> windowId = std::nullopt);

}  // namespace drevon
