#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/queue.h"

// Spaces out the republication of the observer status after dropped records: at most once per
// second, all drops of that second reported together. Times are seconds of system uptime, the
// one clock the flush is requested, scheduled and taken on.
//
// Thread-safety: HistoryLossFlush is a value used under its owner's lock; HistoryLossFlushTimer
// may be called from any thread.

namespace drevon {

// Seconds of system uptime on the platform clock.
double historyUptimeSeconds();

class HistoryLossFlush {
 public:
  explicit HistoryLossFlush(double lastPublished) : lastPublished_(lastPublished) {}

  // The time a republication is due, which becomes pending: the later of now and one second
  // after the last publication. Absent when cancelled or when one is already pending.
  std::optional<double> request(double now);
  // True when the pending republication is due now: it is no longer pending and now counts as
  // published. Not authorized (the lease ended) drops the pending republication. Earlier than
  // the due time it stays pending and the answer is false.
  bool take(double now, bool authorized);
  // Ends the flush: nothing is pending and every later request and take answers nothing.
  void cancel();

  std::optional<double> pending() const { return pending_; }
  double lastPublished() const { return lastPublished_; }
  bool active() const { return active_; }

 private:
  double lastPublished_;
  std::optional<double> pending_;
  bool active_ = true;
};

// Runs a loss flush's republication on one serial lane when it is due. A run that finds the
// republication still pending (take answered false before its time) is run again at the due
// time, so drops are never left unpublished for a lease.
class HistoryLossFlushTimer {
 public:
  // Takes the flush under its owner's lock; answers the due time when the republication is
  // still pending afterwards, absent when it was published or dropped.
  using Work = std::function<std::optional<double>()>;

  // REQUIRES: the lane outlives every scheduled run.
  explicit HistoryLossFlushTimer(platform::Queue& lane);
  // Cancels what is scheduled.
  ~HistoryLossFlushTimer();
  HistoryLossFlushTimer(const HistoryLossFlushTimer&) = delete;
  HistoryLossFlushTimer& operator=(const HistoryLossFlushTimer&) = delete;

  // Runs work on the lane once the uptime reaches due, replacing whatever was scheduled.
  void schedule(double due, Work work);
  // Nothing scheduled runs after this returns, other than a run already under way.
  void cancel();

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state, std::uint64_t generation, double due,
                  const std::shared_ptr<Work>& work);

  std::shared_ptr<State> state_;
};

}  // namespace drevon
