#include "drevon/input/human_control_guard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "drevon/input/foreground_restoration_authority.h"
#include "drevon/input/human_control_violation.h"

namespace drevon {
namespace {

constexpr std::int64_t kHIDSystemState = 1;

[[noreturn]] void violation(HumanControlViolation::Kind kind) { throw HumanControlViolation{kind}; }

bool isPointerType(std::uint32_t type) {
  const auto& types = HumanControlSample::pointerTypes;
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

HumanControlGuard::HumanControlGuard(std::int32_t targetPid, const HumanControlSample& initial)
    : targetPid_(targetPid),
      lastSample_(initial),
      scopeStartNs_(initial.observedAtNs),
      scopePointerCount_(initial.pointerCount) {
  observations_.push_back(Observation{initial.cursor, initial.observedAtNs});
}

HumanControlSample HumanControlGuard::lastSample() const {
  std::lock_guard<std::mutex> lock(pointerLock_);
  return lastSample_;
}

void HumanControlGuard::check() { accept(HumanControlSample::capture()); }

void HumanControlGuard::checkActivation(const ForegroundRestorationAuthority& authority) {
  acceptActivation(HumanControlSample::capture(), authority);
}

void HumanControlGuard::checkForegroundCleanup(const ForegroundRestorationAuthority& authority) {
  acceptForegroundCleanup(HumanControlSample::capture(), authority);
}

void HumanControlGuard::dropPendingThrough(std::uint64_t time) {
  std::erase_if(pending_, [time](const Movement& m) { return m.time <= time; });
}

void HumanControlGuard::clearEvidence() {
  pending_.clear();
  observations_.clear();
}

void HumanControlGuard::accept(const HumanControlSample& s) {
  std::lock_guard<std::mutex> lock(pointerLock_);
  const HumanControlSample& last = lastSample_;
  if (s.foregroundPid == targetPid_) violation(HumanControlViolation::Kind::targetForeground);

  std::optional<Movement> matched;
  if (evidenceValid_) {
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
      if (it->point == s.cursor && it->time <= s.observedAtNs) {
        matched = *it;
        break;
      }
    }
  }
  const bool cursorMoved = !(s.cursor == last.cursor);
  const bool explained = !cursorMoved || s.pointerCount > last.pointerCount ||
                         (s.pointerCount == last.pointerCount && matched &&
                          s.pointerCount >= matched->requiredCounter);
  if (!explained) violation(HumanControlViolation::Kind::unattributedPointerChange);
  if (s.foregroundPid != last.foregroundPid && s.inputCount <= last.inputCount) {
    violation(HumanControlViolation::Kind::unattributedForegroundChange);
  }

  if (s.pointerCount < last.pointerCount) {
    // The counters were reset: nothing recorded against the old counts can be trusted.
    evidenceValid_ = false;
    clearEvidence();
  } else if (cursorMoved) {
    if (matched) {
      consumedEventNs_ = std::max(consumedEventNs_, matched->time);
      dropPendingThrough(consumedEventNs_);
    }
    const bool full = observations_.size() >= kCapacity;
    observations_.push_back(Observation{s.cursor, s.observedAtNs});
    if (full) {
      historyFloorNs_ = observations_.front().time;
      observations_.pop_front();
      dropPendingThrough(historyFloorNs_);
    }
  }
  lastSample_ = s;
}

void HumanControlGuard::acceptWithin(const HumanControlSample& sample,
                                     const ForegroundRestorationAuthority& authority,
                                     bool cleanup) {
  const bool permitted =
      cleanup ? authority.permitsCleanupTargetForeground(sample.foregroundPid, sample.observedAtNs)
              : authority.permitsTargetForeground(sample.foregroundPid, sample.observedAtNs);
  const std::int32_t lastForeground = lastSample().foregroundPid;
  if (authority.target() == targetPid_ && authority.victim() == lastForeground && permitted) {
    HumanControlSample mapped = sample;
    mapped.foregroundPid = authority.victim();
    accept(mapped);
    return;
  }
  accept(sample);
}

void HumanControlGuard::acceptActivation(const HumanControlSample& sample,
                                         const ForegroundRestorationAuthority& authority) {
  acceptWithin(sample, authority, false);
}

void HumanControlGuard::acceptForegroundCleanup(const HumanControlSample& sample,
                                                const ForegroundRestorationAuthority& authority) {
  acceptWithin(sample, authority, true);
}

void HumanControlGuard::recordPointerMovement(std::uint32_t type, Point point,
                                              std::int64_t sourcePid, std::int64_t sourceState,
                                              std::uint64_t eventTimeNs,
                                              std::uint64_t receivedTimeNs, std::uint64_t counter) {
  if (!isPointerType(type) || sourcePid != 0 || sourceState != kHIDSystemState) return;
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
  if (eventTimeNs == 0 || eventTimeNs < scopeStartNs_ || eventTimeNs > receivedTimeNs) return;
  std::lock_guard<std::mutex> lock(pointerLock_);
  if (!evidenceValid_) return;
  if (eventTimeNs <= lastEventNs_ || eventTimeNs <= consumedEventNs_ ||
      eventTimeNs <= historyFloorNs_) {
    return;
  }
  if (counter < scopePointerCount_ ||
      scopePointerCount_ == std::numeric_limits<std::uint64_t>::max()) {
    evidenceValid_ = false;
    pending_.clear();
    return;
  }
  lastEventNs_ = eventTimeNs;
  for (const Observation& seen : observations_) {
    if (seen.point == point && seen.time >= eventTimeNs) {
      // It explains a cursor position already accepted.
      consumedEventNs_ = eventTimeNs;
      dropPendingThrough(consumedEventNs_);
      return;
    }
  }
  if (pending_.size() >= kCapacity) {
    evidenceValid_ = false;
    pending_.clear();
    return;
  }
  pending_.push_back(Movement{point, eventTimeNs, std::max(counter, scopePointerCount_ + 1)});
}

void HumanControlGuard::invalidatePointerEvidence() {
  std::lock_guard<std::mutex> lock(pointerLock_);
  evidenceValid_ = false;
  clearEvidence();
}

}  // namespace drevon
