#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/accessibility.h"

// Window facts of the background activation: an application's focused window with its number,
// whether a window number is a process's normal window, and the on-screen windows front to back.
// The calls they need are looked up once, on first use.
//
// Thread-safety: any thread.

namespace drevon::ActivationWindowMetadata {

// The application's "AXFocusedWindow" and its window number, when that window is its own
// layer-0 window with a non-zero number.
std::optional<std::pair<platform::AXElement, std::uint32_t>> focusedWindow(pid_t pid);
// True when the window server lists exactly that window, owned by the pid, on layer 0.
bool belongs(std::uint32_t window, pid_t pid);
// The on-screen window numbers front to back (desktop elements excluded); absent when the list
// is missing, holds more than 10,000 entries or an entry outside 1 to 4294967295.
std::optional<std::vector<std::uint32_t>> orderedIDs();

}  // namespace drevon::ActivationWindowMetadata
