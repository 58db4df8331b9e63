// The main queue: its blocks run on the main thread, handed to the main run loop one perform()
// per block.
//
// One at a time holds even when a block runs a nested run loop: a main-queue block that comes
// due inside another one waits until the outer block has returned (a nested loop outside any
// main-queue block does run them).

#include <deque>
#include <mutex>

#include "platform/platform.h"
#include "platform/run_loop.h"
#include "platform/sim/runtime/queue_impl.h"

namespace platform::sim::runtime {
namespace {

class MainQueue final : public Queue::Impl {
 public:
  MainQueue() : Impl("com.kiv.main") {}

  bool enqueue(QueueItem item) override {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    RunLoop::main().perform([this] { runOne(); });
    return true;
  }

 protected:
  // The main thread waiting for itself would never return, inside a block or not.
  bool syncWouldDeadlock() const override { return isMainThread() || isCurrent(); }

 private:
  // Runs on the main thread only, so running_ and deferred_ need no lock.
  void runOne() {
    if (running_) {
      ++deferred_;
      return;
    }
    QueueItem item;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return;
      item = std::move(items_.front());
      items_.pop_front();
    }
    running_ = true;
    runQueueItem(*this, item);
    running_ = false;
    for (; deferred_ > 0; --deferred_) RunLoop::main().perform([this] { runOne(); });
  }

  std::mutex mutex_;
  std::deque<QueueItem> items_;
  bool running_ = false;
  int deferred_ = 0;
};

}  // namespace
}  // namespace platform::sim::runtime

namespace platform {

Queue& mainQueue() {
  static Queue* const queue = new Queue(std::make_shared<sim::runtime::MainQueue>());
  return *queue;
}

}  // namespace platform
