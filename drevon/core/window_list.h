#pragma once

#include <optional>
#include <vector>

#include "drevon/core/window.h"

// The window server's list reduced to the windows a session can be bound to: layer 0, with a
// number, an owner and sane bounds, front to back.
//
// Thread-safety: may be called from any thread.

namespace drevon {

// Without a window number: every such window, on screen or not. With one: that window alone,
// when it qualifies. Empty when the window server gives no list.
std::vector<Window> windows(std::optional<std::uint32_t> windowId = std::nullopt);

}  // namespace drevon
