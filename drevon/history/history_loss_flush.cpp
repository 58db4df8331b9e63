#include "drevon/history/history_loss_flush.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/clock.h"

namespace drevon {

double historyUptimeSeconds() { return static_cast<double>(platform::uptimeNanoseconds()) / 1e9; }

std::optional<double> HistoryLossFlush::request(double now) {
  if (!active_ || pending_) return std::nullopt;
  pending_ = std::max(now, lastPublished_ + 1);
  return pending_;
}

bool HistoryLossFlush::take(double now, bool authorized) {
  if (!active_ || !pending_) return false;
  if (!authorized) {
    pending_.reset();
    return false;
  }
  if (now < *pending_) return false;
  pending_.reset();
  lastPublished_ = now;
  return true;
}

void HistoryLossFlush::cancel() {
  pending_.reset();
  active_ = false;
}

struct HistoryLossFlushTimer::State {
  explicit State(platform::Queue& lane) : lane(lane) {}
  platform::Queue& lane;
  std::mutex lock;
  std::uint64_t generation = 0;  // raised by every schedule and cancel; older runs do nothing

  bool current(std::uint64_t expected) {
    std::lock_guard guard(lock);
    return generation == expected;
  }
};

HistoryLossFlushTimer::HistoryLossFlushTimer(platform::Queue& lane)
    : state_(std::make_shared<State>(lane)) {}

HistoryLossFlushTimer::~HistoryLossFlushTimer() { cancel(); }

void HistoryLossFlushTimer::schedule(double due, Work work) {
  std::uint64_t generation;
  {
    std::lock_guard guard(state_->lock);
    generation = ++state_->generation;
  }
  arm(state_, generation, due, std::make_shared<Work>(std::move(work)));
}

void HistoryLossFlushTimer::cancel() {
  std::lock_guard guard(state_->lock);
  ++state_->generation;
}

void HistoryLossFlushTimer::arm(const std::shared_ptr<State>& state, std::uint64_t generation,
                                double due, const std::shared_ptr<Work>& work) {
  const double delay = std::max(due - historyUptimeSeconds(), 0.0);
  state->lane.after(delay, [state, generation, work] {
    if (!state->current(generation)) return;
    const std::optional<double> again = (*work)();
    if (again && state->current(generation)) arm(state, generation, *again, work);
  });
}

}  // namespace drevon
