#pragma once

#include <sys/types.h>

#include <optional>

// The user's front process, read through the process manager's private calls, which are looked
// up once in the HIServices library on first use and kept for the life of the process (a failed
// lookup is not retried).
//
// Thread-safety: pid() may be called from any thread.

namespace drevon {

struct LiveForeground {
  // The front process's pid; absent when either call is missing, either fails, or the pid is
  // below 1. Never fails.
  static std::optional<pid_t> pid();
};

}  // namespace drevon
