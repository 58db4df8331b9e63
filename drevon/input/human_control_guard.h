#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "drevon/core/bounds.h"
#include "drevon/input/human_control_sample.h"

// The verdict on whether the human took control during one action: each new sample is judged
// against the last accepted one. The target becoming the human's foreground, a cursor change
// that neither the HID pointer counters nor a recorded HID movement explain, and a foreground
// change without any new HID input each throw a HumanControlViolation. Movements recorded by
// the pointer monitor are the evidence for a cursor change the counters alone do not explain;
// evidence that cannot be trusted is dropped for good, never guessed at.
//
// Thread-safety: judging runs on the operation queue, recording on the monitor's thread; one
// lock serialises them and is never held while calling out. Not copyable.

namespace drevon {

class ForegroundRestorationAuthority;

class HumanControlGuard {
 public:
  static constexpr std::size_t kCapacity = 64;

  HumanControlGuard(std::int32_t targetPid, const HumanControlSample& initial);
  HumanControlGuard(const HumanControlGuard&) = delete;
  HumanControlGuard& operator=(const HumanControlGuard&) = delete;

  std::int32_t targetPid() const { return targetPid_; }
  HumanControlSample lastSample() const;

  // Capture a sample (its failure is thrown before anything is judged), then judge it.
  void check();
  void checkActivation(const ForegroundRestorationAuthority& authority);
  void checkForegroundCleanup(const ForegroundRestorationAuthority& authority);

  // Judge a sample; a thrown violation leaves the guard as it was.
  void accept(const HumanControlSample& sample);
  // The same, except that during the authority's activation (or clean-up) window the target in
  // front counts as the victim in front.
  void acceptActivation(const HumanControlSample& sample,
                        const ForegroundRestorationAuthority& authority);
  void acceptForegroundCleanup(const HumanControlSample& sample,
                               const ForegroundRestorationAuthority& authority);

  // A pointer event the monitor saw: kept as evidence only when it is a HID pointer event of
  // this guard's time.
  void recordPointerMovement(std::uint32_t type, Point point, std::int64_t sourcePid,
                             std::int64_t sourceState, std::uint64_t eventTimeNs,
                             std::uint64_t receivedTimeNs, std::uint64_t counter);
  // Gives up all movement evidence for good.
  void invalidatePointerEvidence();

 private:
  struct Movement {
    Point point;
    std::uint64_t time = 0;
    std::uint64_t requiredCounter = 0;
  };
  struct Observation {
    Point point;
    std::uint64_t time = 0;
  };

  void acceptWithin(const HumanControlSample& sample,
                    const ForegroundRestorationAuthority& authority, bool cleanup);
  // REQUIRES: pointerLock_ held.
  void dropPendingThrough(std::uint64_t time);
  void clearEvidence();

  const std::int32_t targetPid_;
  HumanControlSample lastSample_;  // pointerLock_
  mutable std::mutex pointerLock_;
  const std::uint64_t scopeStartNs_;
  const std::uint64_t scopePointerCount_;
  std::deque<Movement> pending_;          // pointerLock_
  std::deque<Observation> observations_;  // pointerLock_
  std::uint64_t lastEventNs_ = 0;         // pointerLock_
  std::uint64_t consumedEventNs_ = 0;     // pointerLock_
  std::uint64_t historyFloorNs_ = 0;      // pointerLock_
  bool evidenceValid_ = true;             // pointerLock_
};

}  // namespace drevon
