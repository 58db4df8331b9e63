#pragma once

#include <cstdint>
#include <string>

#include "platform/queue.h"

// Notifications the system posts to this program: the workspace's notification center tells of
// the user's Space changes, the default center of the application's screen configuration.
//
// Thread-safety: every function may be called from any thread. An observer's block runs on the
// main queue, once for each notification posted after it was added and before it was removed.

namespace platform {

enum class NotificationCenter { defaultCenter, workspace };

namespace notification {
// Posted to the workspace's center when the active Space changed.
inline constexpr const char* kActiveSpaceDidChange = "NSWorkspaceActiveSpaceDidChangeNotification";
// Posted to the default center when displays were added, removed or rearranged or their
// parameters changed.
inline constexpr const char* kApplicationDidChangeScreenParameters =
    "NSApplicationDidChangeScreenParametersNotification";
}  // namespace notification

using NotificationObserver = std::uint64_t;

// Observes the notification of that name posted to that center by any object; returns the
// observer's token.
NotificationObserver addObserver(NotificationCenter center, const std::string& name, Block block);
// The observer's block runs no more; an unknown token is ignored.
void removeObserver(NotificationObserver observer);

}  // namespace platform
