#include "drevon/input/foreground_restoration_authority.h"

#include <limits>

#include "drevon/input/uptime_deadline.h"

namespace drevon {

namespace {

// The latest arming time from which the deadline and the second past it still fit on the clock.
constexpr std::uint64_t kLatestArmNs = std::numeric_limits<std::uint64_t>::max() - 3'000'000'000;

}  // namespace

bool ForegroundRestorationAuthority::arm(std::uint64_t t) {
  std::lock_guard<std::mutex> held(lock_);
  if (!live() || deadline_ || t < created_ || t > kLatestArmNs) return false;
  deadline_ = t + kForegroundWindowNs;
  return true;
}

bool ForegroundRestorationAuthority::issueSeed(std::uint64_t t) {
  std::lock_guard<std::mutex> held(lock_);
  if (!live() || issued_ || !deadline_ || t < created_ || t >= *deadline_) return false;
  issued_ = t;
  return true;
}

bool ForegroundRestorationAuthority::permitsTargetForeground(std::optional<std::int32_t> pid,
                                                             std::uint64_t t) const {
  std::lock_guard<std::mutex> held(lock_);
  return !cleanupDeadline_ && targetSeededBy(pid, t) && t < *deadline_;
}

bool ForegroundRestorationAuthority::beginCleanup(std::uint64_t t) {
  std::lock_guard<std::mutex> held(lock_);
  if (!live() || !issued_ || !deadline_ || t < *issued_) return false;
  if (cleanupDeadline_) return t < *cleanupDeadline_;
  if (t >= *deadline_ + kCleanupWindowNs) return false;
  // The arming bound leaves room for the deadline and the second past it, not for a clean-up
  // window opened in that last second: held at the clock's end rather than wrapped into the past.
  cleanupDeadline_ = uptimeDeadline(t, kCleanupWindowNs);
  return true;
}

bool ForegroundRestorationAuthority::permitsCleanupTargetForeground(std::optional<std::int32_t> pid,
                                                                    std::uint64_t t) const {
  std::lock_guard<std::mutex> held(lock_);
  return cleanupDeadline_ && targetSeededBy(pid, t) && t < *cleanupDeadline_;
}

bool ForegroundRestorationAuthority::permitsManagedTargetForeground(std::optional<std::int32_t> pid,
                                                                    std::uint64_t t) const {
  std::lock_guard<std::mutex> held(lock_);
  if (!targetSeededBy(pid, t)) return false;
  const std::uint64_t end = cleanupDeadline_ ? *cleanupDeadline_ : *deadline_ + kCleanupWindowNs;
  return t < end;
}

bool ForegroundRestorationAuthority::outsideClick(std::int64_t source, std::int64_t receiver,
                                                  std::int64_t window, std::uint64_t t) {
  std::lock_guard<std::mutex> held(lock_);
  if (!live() || t < created_) return false;
  const bool helperMadeIt = source == helper_;
  const bool helperOutsideTarget = receiver == helper_ && window != targetWindow_;
  const bool victimOnPriorWindow = receiver == victim_ && priorWindow_ && window == *priorWindow_;
  if (helperMadeIt || helperOutsideTarget || victimOnPriorWindow) return false;
  revoked_ = true;
  return true;
}

void ForegroundRestorationAuthority::end() {
  std::lock_guard<std::mutex> held(lock_);
  ended_ = true;
}

bool ForegroundRestorationAuthority::handoff() const {
  std::lock_guard<std::mutex> held(lock_);
  return revoked_;
}

// REQUIRES: lock_ held.
bool ForegroundRestorationAuthority::targetSeededBy(std::optional<std::int32_t> pid,
                                                    std::uint64_t t) const {
  return live() && pid == target_ && issued_ && deadline_ && *issued_ <= t;
}

}  // namespace drevon
