#include "drevon/input/application_scope_policy.h"

namespace drevon::ApplicationScopePolicy {

bool ownsProcess(std::int32_t helperPID, std::int32_t processPID, std::uint32_t userID,
                 std::uint32_t processUserID) {
  return helperPID > 0 && processPID > 0 && helperPID != processPID && userID == processUserID;
}

bool permitsBackgroundPair(std::int32_t helperPID, std::int32_t targetPID,
                           std::int32_t foregroundPID, std::uint32_t userID,
                           std::uint32_t targetUserID, std::uint32_t foregroundUserID) {
  return helperPID > 0 && targetPID > 0 && foregroundPID > 0 && helperPID != targetPID &&
         helperPID != foregroundPID && targetPID != foregroundPID && userID == targetUserID &&
         userID == foregroundUserID;
}

}  // namespace drevon::ApplicationScopePolicy
