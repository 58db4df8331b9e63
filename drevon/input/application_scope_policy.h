#pragma once

#include <cstdint>

// Two same-user process predicates that target admission and background activation share.
// They read nothing from the system: every fact comes in as an argument.
//
// Thread-safety: pure functions.

namespace drevon::ApplicationScopePolicy {

// True when the helper may act on the process: both pids are positive and different and the two
// user ids are equal.
bool ownsProcess(std::int32_t helperPID, std::int32_t processPID, std::uint32_t userID,
                 std::uint32_t processUserID);

// True when the helper may activate the target in the background behind the foreground app: the
// three pids are positive and pairwise different and both apps run as the helper's user.
bool permitsBackgroundPair(std::int32_t helperPID, std::int32_t targetPID,
                           std::int32_t foregroundPID, std::uint32_t userID,
                           std::uint32_t targetUserID, std::uint32_t foregroundUserID);

}  // namespace drevon::ApplicationScopePolicy
