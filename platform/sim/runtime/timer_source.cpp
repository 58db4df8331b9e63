// Timer sources on the runtime's deadline thread. The leeway is accepted and ignored: fires come
// on time. Fires missed while the handler could not run (a clock advance past several intervals,
// a busy queue, a suspension) coalesce into one, and a repeating timer stays on its grid: the
// next deadline is the first (first deadline + k * interval) after the moment it fired.

#include "platform/timer_source.h"

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/sim/runtime/queue_impl.h"
#include "platform/sim/runtime/repeat_grid.h"
#include "platform/sim/runtime/source_handler.h"
#include "platform/sim/runtime/timer_service.h"

namespace platform {

class TimerSource::Impl : public std::enable_shared_from_this<TimerSource::Impl> {
 public:
  Impl(Queue& queue, Block handler)
      : handler_(std::make_shared<sim::runtime::SourceHandler>(queue.impl(), std::move(handler))) {
    handler_->hold();
  }

  void schedule(double delay, std::optional<double> interval) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    disarmLocked();
    deadline_ = uptimeDeadlineAfter(delay);
    interval_ = interval ? sim::runtime::repeatIntervalNanoseconds(*interval) : 0;
    armLocked();
  }

  void resume() {
    std::lock_guard lock(mutex_);
    if (suspensions_ == 0) {
      std::fprintf(stderr, "TimerSource resumed more often than suspended\n");
      std::abort();
    }
    if (--suspensions_ > 0) return;
    handler_->release();
    armLocked();
  }

  void suspend() {
    std::lock_guard lock(mutex_);
    if (++suspensions_ > 1) return;
    disarmLocked();
    handler_->hold();
  }

  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    disarmLocked();
    handler_->cancel();
  }

  bool isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  void armLocked() {
    if (cancelled_ || suspensions_ > 0 || !deadline_) return;
    const std::uint64_t generation = ++generation_;
    auto onDeadline = [weak = weak_from_this(), generation] {
      if (const auto self = weak.lock()) self->deadlinePassed(generation);
    };
    armed_ = sim::runtime::TimerService::shared().schedule(*deadline_, std::move(onDeadline));
  }

  void disarmLocked() {
    ++generation_;  // a callback already taken to run finds itself stale
    if (armed_) sim::runtime::TimerService::shared().cancel(*armed_);
    armed_.reset();
  }

  void deadlinePassed(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    armed_.reset();
    const std::uint64_t now = uptimeNanoseconds();
    if (interval_ == 0) {
      deadline_.reset();
    } else {
      deadline_ = sim::runtime::nextOnGrid(*deadline_, interval_, now);
      armLocked();
    }
    handler_->fire();
  }

  const std::shared_ptr<sim::runtime::SourceHandler> handler_;
  mutable std::mutex mutex_;
  int suspensions_ = 1;
  bool cancelled_ = false;
  std::optional<std::uint64_t> deadline_;
  std::uint64_t interval_ = 0;  // 0: fires once
  std::uint64_t generation_ = 0;
  std::optional<sim::runtime::TimerService::Key> armed_;
};

TimerSource::TimerSource(Queue& queue, Block handler)
    : impl_(std::make_shared<Impl>(queue, std::move(handler))) {}

TimerSource::~TimerSource() { impl_->cancel(); }

void TimerSource::schedule(double delay, std::optional<double> interval, double leeway) {
  (void)leeway;
  impl_->schedule(delay, interval);
}

void TimerSource::resume() { impl_->resume(); }

void TimerSource::suspend() { impl_->suspend(); }

void TimerSource::cancel() { impl_->cancel(); }

bool TimerSource::isCancelled() const { return impl_->isCancelled(); }

}  // namespace platform
