#include "platform/queue.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/clock.h"
#include "platform/semaphore.h"
#include "platform/sim/runtime/queue_impl.h"

namespace platform::sim::runtime {
namespace {

thread_local const QueueFrame* innermostFrame = nullptr;

class FrameScope {
 public:
  FrameScope(const Queue::Impl& queue, const QueueFrame* outer)
      : frame_{&queue, outer}, saved_(innermostFrame) {
    innermostFrame = &frame_;
  }
  ~FrameScope() { innermostFrame = saved_; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  QueueFrame frame_;
  const QueueFrame* saved_;
};

[[noreturn]] void fail(const char* what, const std::string& label) {
  std::fprintf(stderr, "%s (queue \"%s\")\n", what, label.c_str());
  std::abort();
}

}  // namespace

const QueueFrame* currentQueueFrame() { return innermostFrame; }

void runQueueItem(const Queue::Impl& queue, QueueItem& item) {
  FrameScope scope(queue, item.outer);
  try {
    item.block();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "uncaught exception in a block of queue \"%s\": %s\n",
                 queue.label().c_str(), error.what());
    std::terminate();
  } catch (...) {
    std::fprintf(stderr, "uncaught exception in a block (queue \"%s\")\n", queue.label().c_str());
    std::terminate();
  }
}

void runFrontQueueItem(const Queue::Impl& queue, std::deque<QueueItem>& items,
                       std::unique_lock<std::mutex>& lock) {
  QueueItem item = std::move(items.front());
  items.pop_front();
  lock.unlock();
  runQueueItem(queue, item);
  item = QueueItem{};
  lock.lock();
}

}  // namespace platform::sim::runtime

namespace platform {

using sim::runtime::QueueItem;

Queue::Impl::Impl(std::string label) : label_(std::move(label)) {}

Queue::Impl::~Impl() = default;

bool Queue::Impl::isCurrent() const {
  for (auto* frame = sim::runtime::currentQueueFrame(); frame; frame = frame->outer) {
    if (frame->queue == this) return true;
  }
  return false;
}

void Queue::Impl::sync(Block block) {
  if (syncWouldDeadlock()) sim::runtime::fail("Queue::sync on the queue it runs on", label_);
  Semaphore done;
  std::exception_ptr error;
  auto run = [&] {
    try {
      block();
    } catch (...) {
      error = std::current_exception();
    }
    done.signal();
  };
  if (!enqueue(QueueItem{std::move(run), sim::runtime::currentQueueFrame()})) {
    sim::runtime::fail("Queue::sync on a queue that has ended", label_);
  }
  done.wait();
  if (error) std::rethrow_exception(error);
}

void Queue::Impl::after(double seconds, Block block) {
  const std::uint64_t deadline = uptimeDeadlineAfter(seconds);
  if (deadline <= uptimeNanoseconds()) {
    enqueue(QueueItem{std::move(block)});
    return;
  }
  std::lock_guard lock(afterMutex_);
  if (aftersDropped_) return;
  const std::uint64_t id = nextAfter_++;
  auto fire = [weak = weak_from_this(), id, block = std::move(block)]() mutable {
    const auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->afterMutex_);
      if (self->pendingAfters_.erase(id) == 0) return;
    }
    self->enqueue(QueueItem{std::move(block)});
  };
  pendingAfters_.emplace(id,
                         sim::runtime::TimerService::shared().schedule(deadline, std::move(fire)));
}

void Queue::Impl::dropPendingAfters() {
  std::map<std::uint64_t, sim::runtime::TimerService::Key> pending;
  {
    std::lock_guard lock(afterMutex_);
    aftersDropped_ = true;
    pending.swap(pendingAfters_);
  }
  for (const auto& [id, key] : pending) sim::runtime::TimerService::shared().cancel(key);
}

Queue::Queue(std::string label, QualityOfService qos)
    : impl_(sim::runtime::makeSerialQueue(std::move(label), this)) {
  (void)qos;  // every serial queue gets a thread of its own; priorities are not modelled
}

Queue::Queue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Queue::~Queue() { impl_->releasedBy(this); }

const std::string& Queue::label() const { return impl_->label(); }

void Queue::async(Block block) { impl_->enqueue(QueueItem{std::move(block)}); }

void Queue::sync(Block block) { impl_->sync(std::move(block)); }

void Queue::after(double seconds, Block block) { impl_->after(seconds, std::move(block)); }

bool Queue::isCurrent() const { return impl_->isCurrent(); }

std::string currentQueueLabel() {
  const auto* frame = sim::runtime::currentQueueFrame();
  return frame ? frame->queue->label() : std::string();
}

}  // namespace platform
