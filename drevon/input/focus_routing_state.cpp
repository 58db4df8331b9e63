#include "drevon/input/focus_routing_state.h"

#include "drevon/input/uptime_deadline.h"

namespace drevon {

bool FocusRoutingState::armOwnSeed(std::optional<std::int32_t> foregroundPid,
                                   std::optional<std::int32_t> focusPid, std::uint64_t nowNs,
                                   bool cancelled) {
  if (cancelled || ownSeedIssued() || !isVictim(foregroundPid) || !isVictim(focusPid)) {
    return false;
  }
  ownSeedDeadlineNs_ = uptimeDeadline(nowNs, kOwnSeedWindowNs);
  return true;
}

FocusRoutingState::Effect FocusRoutingState::notification(std::uint16_t code,
                                                          std::int64_t targetPid,
                                                          std::int64_t affectedPid) {
  // Event pids are 64-bit; ours compare sign-extended. The codes are the window server's own and
  // mean no more to us than what each does here.
  const bool affectsTarget = affectedPid == target_;
  switch (code) {
    case 0x4000:
      clearNotificationFlags();
      if (targetPid == victim_ && affectsTarget) {
        present_ = true;
        return Effect::suppress;
      }
      return Effect::pass;
    case 0x8000:
      if (present_ && !returned_ && targetPid == victim_) {
        returned_ = true;
        return Effect::suppress;
      }
      return Effect::pass;
    case 0xF102:
      if (affectsTarget) {
        if (present_ && !released_) {
          released_ = true;
          return Effect::release;
        }
        return Effect::pass;
      }
      if (affectedPid != victim_) clearNotificationFlags();
      return Effect::pass;
    case 2:
      if (affectsTarget) clearNotificationFlags();
      return Effect::pass;
    default:
      return Effect::pass;
  }
}

void FocusRoutingState::noteDeactivationIssued() {
  if (ownSeedIssued()) deactivationIssued_ = true;
}

bool FocusRoutingState::verifyOwnSeedCleanup(std::optional<std::int32_t> foregroundPid,
                                             std::optional<std::int32_t> focusPid,
                                             bool targetInactive) {
  if (!ownSeedIssued() || !deactivationIssued_ || !targetInactive || !foregroundPid ||
      *foregroundPid < 1 || *foregroundPid == target_ || focusPid != foregroundPid) {
    return false;
  }
  ownSeedCleanupVerified_ = true;
  return true;
}

void FocusRoutingState::retire() { clearNotificationFlags(); }

void FocusRoutingState::retireProtection() {
  clearNotificationFlags();
  ownSeedDeadlineNs_.reset();
  deactivationIssued_ = false;
  ownSeedCleanupVerified_ = false;
}

bool FocusRoutingState::seedWaitEligible(std::uint64_t nowNs) const {
  return ownSeedDeadlineNs_ && nowNs < *ownSeedDeadlineNs_;
}

bool FocusRoutingState::permitsActivationMouse(std::optional<std::int32_t> foregroundPid,
                                               std::optional<std::int32_t> focusPid,
                                               std::uint64_t nowNs) const {
  return isVictim(foregroundPid) && isVictimOrTarget(focusPid) && seedWaitEligible(nowNs);
}

FocusRoutingState::ActivationMouseDecision FocusRoutingState::activationMouseDecision(
    std::optional<std::int32_t> firstForegroundPid, std::optional<std::int32_t> secondForegroundPid,
    std::optional<std::int32_t> managedFirstForegroundPid,
    std::optional<std::int32_t> managedSecondForegroundPid, std::optional<std::int32_t> focusPid,
    std::uint64_t nowNs) const {
  if (!firstForegroundPid || !secondForegroundPid || !isVictimOrTarget(firstForegroundPid) ||
      !isVictimOrTarget(secondForegroundPid) || !seedWaitEligible(nowNs) ||
      !isVictim(managedFirstForegroundPid) || !isVictimOrTarget(focusPid) ||
      !isVictim(managedSecondForegroundPid)) {
    return ActivationMouseDecision::reject;
  }
  return firstForegroundPid != secondForegroundPid ? ActivationMouseDecision::resample
                                                   : ActivationMouseDecision::dispatch;
}

bool FocusRoutingState::permitsHumanStopControlWait(std::int32_t helperPid,
                                                    std::optional<std::int32_t> firstForegroundPid,
                                                    std::optional<std::int32_t> secondForegroundPid,
                                                    std::optional<std::int32_t> focusPid,
                                                    bool humanStopObserved, bool healthy,
                                                    bool identitiesVerified) const {
  return humanStopObserved && healthy && identitiesVerified && ownSeedIssued() &&
         helperPid != target_ && helperPid != victim_ && isVictim(firstForegroundPid) &&
         isVictim(secondForegroundPid) && focusPid == helperPid;
}

bool FocusRoutingState::permitsRetirement(std::optional<std::int32_t> foregroundPid,
                                          std::optional<std::int32_t> focusPid,
                                          bool processGone) const {
  if (processGone) return true;
  if (!foregroundPid || *foregroundPid < 1) return false;
  if (*foregroundPid == target_) return true;
  if (ownSeedIssued() && !ownSeedCleanupVerified_) return false;
  return focusPid == foregroundPid;
}

FocusRoutingState::CleanupDisposition FocusRoutingState::cleanupDisposition(
    std::optional<std::int32_t> foregroundPid, std::optional<CleanupDisposition> veto) const {
  if (veto == CleanupDisposition::humanTakeover || veto == CleanupDisposition::retain) {
    return *veto;
  }
  if (!foregroundPid || *foregroundPid < 1) return CleanupDisposition::retain;
  if (*foregroundPid == target_) return CleanupDisposition::humanTakeover;
  return CleanupDisposition::deactivate;
}

bool FocusRoutingState::permitsOwnership(std::optional<std::int32_t> focusPid,
                                         std::optional<std::int32_t> foregroundPid,
                                         bool allowSeedTransition) const {
  if (!isVictim(foregroundPid)) return false;
  if (isVictim(focusPid)) return true;
  return allowSeedTransition && isRouting() && isTarget(focusPid);
}

bool FocusRoutingState::permitsCleanupOwnership(std::optional<std::int32_t> focusPid,
                                                std::optional<std::int32_t> foregroundPid) const {
  return isVictim(foregroundPid) && (isVictim(focusPid) || (ownSeedIssued() && isTarget(focusPid)));
}

bool FocusRoutingState::canForward(std::optional<std::int32_t> foregroundPid,
                                   std::optional<std::int32_t> focusPid) const {
  return isVictim(foregroundPid) && isVictimOrTarget(focusPid) && isRouting();
}

bool FocusRoutingState::routes(std::int64_t sourcePid, std::int64_t targetPid,
                               std::int32_t helperPid) const {
  return sourcePid != helperPid && targetPid == target_ && isRouting();
}

FocusRoutingState::KeyboardDisposition FocusRoutingState::keyboardDisposition(
    std::int64_t sourcePid, std::int64_t targetPid, std::int32_t helperPid,
    std::optional<std::int32_t> foregroundPid, std::optional<std::int32_t> focusPid, bool healthy,
    bool identitiesVerified) const {
  if (!routes(sourcePid, targetPid, helperPid)) return KeyboardDisposition::pass;
  if (!identitiesVerified) return KeyboardDisposition::consume;
  if (isTarget(foregroundPid)) return KeyboardDisposition::humanTakeover;
  if (!healthy) return KeyboardDisposition::consume;
  if (isVictim(foregroundPid) && isVictimOrTarget(focusPid)) return KeyboardDisposition::forward;
  return KeyboardDisposition::consume;
}

void FocusRoutingState::clearNotificationFlags() {
  present_ = false;
  released_ = false;
  returned_ = false;
}

}  // namespace drevon
