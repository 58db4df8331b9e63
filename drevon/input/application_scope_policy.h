#pragma once

#include <cstdint>

// Two same-user process predicates that target admission and background activation share.
// They read nothing from the system: every fact comes in as an argument.
//
// Thread-safety: pure functions.

namespace drevon {

struct ApplicationScopePolicy {
  // True when both pids are positive and different and the two user ids are equal.
  static bool ownsProcess(std::int32_t helperPID, std::int32_t processPID, std::uint32_t userID,
                          std::uint32_t processUserID);

  static bool permitsBackgroundPair(std::int32_t helperPID, std::int32_t targetPID,
                                    std::int32_t foregroundPID, std::uint32_t userID,
                                    std::uint32_t targetUserID, std::uint32_t foregroundUserID);
};

}  // namespace drevon
