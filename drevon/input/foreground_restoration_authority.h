#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

// The time-bounded permission, for one background activation, for the target to stand in the
// foreground and for the victim's foreground to be restored afterwards. One activation runs:
// arm (a 2 s window opens), issue the seed, the target may be in front until that deadline,
// begin the clean-up (at most 1 s after the deadline; a 1 s clean-up window opens), the target
// may be in front until the clean-up deadline, end. A human click elsewhere revokes all of it,
// and a revoked or ended authority never permits anything again. It reads nothing from the
// system: every time comes in as an argument (uptime in nanoseconds).
//
// Thread-safety: every operation may be called from any thread; each holds the authority's own
// lock for its whole body and calls nothing outside, so that lock is a leaf.

namespace drevon {

class ForegroundRestorationAuthority {
 public:
  static constexpr std::uint64_t kForegroundWindowNs = 2'000'000'000;
  static constexpr std::uint64_t kCleanupWindowNs = 1'000'000'000;

  // `priorWindow` is the victim's focused window before the activation, when known.
  ForegroundRestorationAuthority(std::int32_t helper, std::int32_t victim, std::int32_t target,
                                 std::uint32_t targetWindow,
                                 std::optional<std::uint32_t> priorWindow,
                                 std::uint64_t createdAtNs)
      : helper_(helper),
        victim_(victim),
        target_(target),
        targetWindow_(targetWindow),
        priorWindow_(priorWindow),
        created_(createdAtNs) {}

  ForegroundRestorationAuthority(const ForegroundRestorationAuthority&) = delete;
  ForegroundRestorationAuthority& operator=(const ForegroundRestorationAuthority&) = delete;

  std::int32_t helper() const { return helper_; }
  std::int32_t victim() const { return victim_; }
  std::int32_t target() const { return target_; }
  std::uint32_t targetWindow() const { return targetWindow_; }

  // Opens the foreground window at `t` and returns true. Returns false, changing nothing, when
  // already armed, revoked or ended, or when `t` is before the creation or too late to count
  // the whole activation on the clock.
  bool arm(std::uint64_t t);

  // Records the seed at `t` and returns true. Returns false, changing nothing, unless armed and
  // not yet seeded, neither revoked nor ended, and `t` lies from the creation to before the
  // deadline.
  bool issueSeed(std::uint64_t t);

  // True when `pid` is the target, the seed went out at or before `t`, `t` is before the deadline
  // and the clean-up has not begun.
  bool permitsTargetForeground(std::optional<std::int32_t> pid, std::uint64_t t) const;

  // Opens the clean-up window at `t` on the first call that comes after the seed and before 1 s
  // past the deadline, and returns true. Once open, answers whether `t` is still inside it and
  // changes nothing. False when never seeded, revoked, ended or `t` is before the seed.
  bool beginCleanup(std::uint64_t t);

  // True when `pid` is the target and `t` lies from the seed to before the clean-up deadline.
  bool permitsCleanupTargetForeground(std::optional<std::int32_t> pid, std::uint64_t t) const;

  // True when `pid` is the target and `t` lies from the seed to before the clean-up deadline, or,
  // before the clean-up began, to before 1 s past the deadline.
  bool permitsManagedTargetForeground(std::optional<std::int32_t> pid, std::uint64_t t) const;

  // A human left click at `t` from `source` received by `receiver` on `window`: revokes the
  // authority and returns true unless the helper made it, the helper received it outside the
  // target window, or the victim received it on its prior window. False, changing nothing, when
  // revoked, ended or `t` is before the creation.
  bool outsideClick(std::int64_t source, std::int64_t receiver, std::int64_t window,
                    std::uint64_t t);

  // Ends the authority: from then on every permission and change answers false.
  void end();

  // True once a human choice has handed the foreground decision back to the human.
  bool handoff() const;

 private:
  bool live() const { return !revoked_ && !ended_; }
  bool targetSeededBy(std::optional<std::int32_t> pid, std::uint64_t t) const;

  const std::int32_t helper_;
  const std::int32_t victim_;
  const std::int32_t target_;
  const std::uint32_t targetWindow_;
  const std::optional<std::uint32_t> priorWindow_;
  const std::uint64_t created_;

  mutable std::mutex lock_;
  std::optional<std::uint64_t> deadline_;
  std::optional<std::uint64_t> issued_;
  std::optional<std::uint64_t> cleanupDeadline_;
  bool revoked_ = false;
  bool ended_ = false;
};

}  // namespace drevon
