// Serial queues: one worker thread each, so blocks run one at a time in the order queued.

#include <deque>
#include <mutex>
#include <thread>

#include "platform/condition.h"
#include "platform/sim/runtime/queue_impl.h"
#include "platform/sim/runtime/runtime_thread.h"

namespace platform::sim::runtime {
namespace {

class SerialQueue final : public Queue::Impl {
 public:
  SerialQueue(std::string label, const Queue* owner) : Impl(std::move(label)), owner_(owner) {}

  // The worker holds the queue until the owner's destructor ends it, so a block never outlives
  // the queue it runs as.
  void start() {
    worker_ = startThread(
        label(),
        [self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->work(); });
  }

  ~SerialQueue() override {
    if (worker_.joinable()) worker_.detach();  // only when the owner never ended it
  }

  bool enqueue(QueueItem item) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    items_.push_back(std::move(item));
    ready_.notifyOne();
    return true;
  }

  void releasedBy(const Queue* handle) override {
    if (handle != owner_) return;
    dropPendingAfters();
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      ready_.notifyOne();
    }
    // Let go by one of its own blocks, as the platform allows: the worker, which holds the queue,
    // ends once that block and those queued behind it have run.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
      return;
    }
    worker_.join();
  }

 private:
  // Blocks queued while the queue closes (by its own blocks, say) still run: nothing queued
  // before the worker ends is lost.
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (items_.empty()) {
        if (closing_) break;
        ready_.wait(lock);
        continue;
      }
      runFrontQueueItem(*this, items_, lock);
    }
    ended_ = true;
  }

  const Queue* const owner_;
  std::thread worker_;
  std::mutex mutex_;
  Condition ready_;
  std::deque<QueueItem> items_;
  bool closing_ = false;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<Queue::Impl> makeSerialQueue(std::string label, const Queue* owner) {
  auto queue = std::make_shared<SerialQueue>(std::move(label), owner);
  queue->start();
  return queue;
}

}  // namespace platform::sim::runtime
