#include "platform/signal_source.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/sim/runtime/queue_impl.h"
#include "platform/sim/runtime/signal_hub.h"
#include "platform/sim/runtime/source_handler.h"

namespace platform {

class SignalSource::Impl {
 public:
  Impl(int signal, Queue& queue, Block handler)
      : signal_(signal),
        handler_(std::make_shared<sim::runtime::SourceHandler>(queue.impl(), std::move(handler))) {
    sim::runtime::signalSourceCreated(signal_);
  }

  // A second resume is an over-resume of a dispatch source: a bug in the caller.
  void resume() {
    std::lock_guard lock(mutex_);
    if (resumed_) {
      std::fprintf(stderr, "SignalSource resumed twice\n");
      std::abort();
    }
    resumed_ = true;
    if (!cancelled_) sim::runtime::signalSourceResumed(signal_, handler_);
  }

  void cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    handler_->cancel();
    sim::runtime::signalSourceCancelled(signal_, handler_);
  }

 private:
  const int signal_;
  const std::shared_ptr<sim::runtime::SourceHandler> handler_;
  std::mutex mutex_;
  bool resumed_ = false;
  bool cancelled_ = false;
};

SignalSource::SignalSource(int signal, Queue& queue, Block handler)
    : impl_(std::make_shared<Impl>(signal, queue, std::move(handler))) {}

SignalSource::~SignalSource() { impl_->cancel(); }

void SignalSource::resume() { impl_->resume(); }

void SignalSource::cancel() { impl_->cancel(); }

}  // namespace platform
