#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

// The keyboard-routing, own-seed and clean-up state of one keyboard protection: who may own the
// foreground and the key focus while agent input goes to the target, and what to do with the
// window-server notifications and keyboard events the protection sees. It reads nothing from the
// system; every pid and time comes in as an argument (times are uptime in nanoseconds).
//
// The target is the bound app that receives agent input, the victim the app holding the human's
// foreground and key focus, the own seed the app-local activation sent to the target alone.
//
// Thread-safety: a plain value without a lock of its own; its owner changes and reads it under
// the owner's lock (see withLockedOwnership).

namespace drevon {

class FocusRoutingState {
 public:
  enum class Effect { pass, suppress, release };
  enum class KeyboardDisposition { pass, forward, consume, humanTakeover };
  enum class CleanupDisposition { deactivate, humanTakeover, retain };
  enum class ActivationMouseDecision { dispatch, resample, reject };

  // The foreground and key-focus pids read together under the owner's lock.
  struct OwnershipSample {
    std::optional<std::int32_t> foregroundPid;
    std::optional<std::int32_t> focusPid;
  };

  // How long an own seed stays fresh after it was armed.
  static constexpr std::uint64_t kOwnSeedWindowNs = 2'000'000'000;

  FocusRoutingState(std::int32_t target, std::int32_t victim) : target_(target), victim_(victim) {}

  std::int32_t target() const { return target_; }
  std::int32_t victim() const { return victim_; }
  // The three notification flags; whatever clears one clears all three.
  bool present() const { return present_; }
  bool released() const { return released_; }
  bool returned() const { return returned_; }
  std::optional<std::uint64_t> ownSeedDeadlineNs() const { return ownSeedDeadlineNs_; }
  bool deactivationIssued() const { return deactivationIssued_; }
  bool ownSeedCleanupVerified() const { return ownSeedCleanupVerified_; }
  bool ownSeedIssued() const { return ownSeedDeadlineNs_.has_value(); }

  // Arms the own seed for `kOwnSeedWindowNs` from `nowNs` and returns true. Returns false and
  // changes nothing when `cancelled`, when a seed was already armed in this protection, or unless
  // the foreground and the key focus are both the victim.
  bool armOwnSeed(std::optional<std::int32_t> foregroundPid, std::optional<std::int32_t> focusPid,
                  std::uint64_t nowNs, bool cancelled);

  // Applies a window-server notification (`code`) about `targetPid` and `affectedPid`: whether the
  // protection lets it through, swallows it, or must release the target's key focus.
  Effect notification(std::uint16_t code, std::int64_t targetPid, std::int64_t affectedPid);

  // Records that the deactivation event went out; ignored unless the own seed was armed.
  void noteDeactivationIssued();

  // Returns true and records the proof when the armed seed was deactivated, the target is
  // inactive and someone other than the target holds both the foreground and the key focus.
  // Otherwise returns false and changes nothing.
  bool verifyOwnSeedCleanup(std::optional<std::int32_t> foregroundPid,
                            std::optional<std::int32_t> focusPid, bool targetInactive);

  // Clears the notification flags; the own seed stays armed.
  void retire();
  // Clears the notification flags and the own seed with its deactivation and clean-up proof.
  void retireProtection();

  // True while the armed own seed is still fresh at `nowNs`.
  bool seedWaitEligible(std::uint64_t nowNs) const;

  // True while the seed is fresh, the victim is in the foreground and the focus is the victim's
  // or the target's.
  bool permitsActivationMouse(std::optional<std::int32_t> foregroundPid,
                              std::optional<std::int32_t> focusPid, std::uint64_t nowNs) const;

  // Whether the activation click may go out, from two foreground readings, the two readings
  // mapped through the activation authority ("managed") and the focus.
  ActivationMouseDecision activationMouseDecision(
      std::optional<std::int32_t> firstForegroundPid,
      std::optional<std::int32_t> secondForegroundPid,
      std::optional<std::int32_t> managedFirstForegroundPid,
      std::optional<std::int32_t> managedSecondForegroundPid, std::optional<std::int32_t> focusPid,
      std::uint64_t nowNs) const;

  // True when a healthy protection that saw the human stop may wait for the stop control: the
  // seed was armed, the victim stayed in front on both readings and the helper holds the focus.
  bool permitsHumanStopControlWait(std::int32_t helperPid,
                                   std::optional<std::int32_t> firstForegroundPid,
                                   std::optional<std::int32_t> secondForegroundPid,
                                   std::optional<std::int32_t> focusPid, bool humanStopObserved,
                                   bool healthy, bool identitiesVerified) const;

  // True when the protection may retire: the target is gone or in front, or a real foreground
  // holds the focus and any armed seed was proved cleaned up.
  bool permitsRetirement(std::optional<std::int32_t> foregroundPid,
                         std::optional<std::int32_t> focusPid, bool processGone) const;

  // What the clean-up does about the target's activation; a `humanTakeover` or `retain` veto wins.
  CleanupDisposition cleanupDisposition(std::optional<std::int32_t> foregroundPid,
                                        std::optional<CleanupDisposition> veto) const;

  // True when the victim is in front and holds the focus, or, with `allowSeedTransition`, the
  // target holds it through a seed or a notification seen.
  bool permitsOwnership(std::optional<std::int32_t> focusPid,
                        std::optional<std::int32_t> foregroundPid, bool allowSeedTransition) const;
  // True when the victim is in front and the focus is the victim's, or the target's after a seed.
  bool permitsCleanupOwnership(std::optional<std::int32_t> focusPid,
                               std::optional<std::int32_t> foregroundPid) const;
  // True when keyboard events may be forwarded to the target.
  bool canForward(std::optional<std::int32_t> foregroundPid,
                  std::optional<std::int32_t> focusPid) const;

  // True when a keyboard event from `sourcePid` (not the helper) to `targetPid` is bound for this
  // protection's target while the protection is routing.
  bool routes(std::int64_t sourcePid, std::int64_t targetPid, std::int32_t helperPid) const;

  // What the protection's tap does with a keyboard event.
  KeyboardDisposition keyboardDisposition(std::int64_t sourcePid, std::int64_t targetPid,
                                          std::int32_t helperPid,
                                          std::optional<std::int32_t> foregroundPid,
                                          std::optional<std::int32_t> focusPid, bool healthy,
                                          bool identitiesVerified) const;

  // Holds `lock` while `sample()` reads the pids and `decide(sample)` judges them, so that no
  // change of the state falls between the reading and the decision; returns what `decide` returns.
  template <typename Lockable, typename Sample, typename Decide>
  static auto withLockedOwnership(Lockable& lock, Sample&& sample, Decide&& decide) {
    std::lock_guard<Lockable> held(lock);
    const OwnershipSample pids = sample();
    return decide(pids);
  }

 private:
  bool isVictim(std::optional<std::int32_t> pid) const { return pid == victim_; }
  bool isTarget(std::optional<std::int32_t> pid) const { return pid == target_; }
  bool isVictimOrTarget(std::optional<std::int32_t> pid) const {
    return isVictim(pid) || isTarget(pid);
  }
  bool isRouting() const { return present_ || ownSeedIssued(); }
  void clearNotificationFlags();

  std::int32_t target_;
  std::int32_t victim_;
  bool present_ = false;
  bool released_ = false;
  bool returned_ = false;
  std::optional<std::uint64_t> ownSeedDeadlineNs_;
  bool deactivationIssued_ = false;
  bool ownSeedCleanupVerified_ = false;
};

}  // namespace drevon
