// The global concurrent queues, one per quality of service, whose blocks all run on one pool of
// worker threads (priorities are not modelled). A block waits for a thread only when none is idle
// and no new one can start (the pool is at its limit, or the system has no thread to give); else
// a new thread starts, so a block that never returns (a reader of standard input, say) takes one
// thread and starves nothing. The runtime's start-up starts a reserve of workers that never end,
// so the pool always has threads, however short of them the system runs later; threads above the
// reserve end once idle for a while.

#include <deque>
#include <mutex>
#include <system_error>

#include "platform/clock.h"
#include "platform/condition.h"
#include "platform/sim/runtime/global_pool.h"
#include "platform/sim/runtime/queue_impl.h"
#include "platform/sim/runtime/runtime_thread.h"

namespace platform::sim::runtime {
namespace {

constexpr int maximumThreads = 320;
constexpr double idleSeconds = 10;

const char* qosName(QualityOfService qos) {
  switch (qos) {
    case QualityOfService::background:
      return "background";
    case QualityOfService::utility:
      return "utility";
    case QualityOfService::standard:
      return "standard";
    case QualityOfService::userInitiated:
      return "userInitiated";
    case QualityOfService::userInteractive:
      return "userInteractive";
  }
  return "standard";
}

// Never destroyed, so its detached workers may use it to the end of the process.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
  }

  void reserve(int workers) {
    std::lock_guard lock(mutex_);
    while (reserved_ < workers) {
      startWorkerLocked();
      ++reserved_;
    }
  }

  void enqueue(const Queue::Impl& queue, QueueItem item) {
    std::lock_guard lock(mutex_);
    items_.push_back(Entry{&queue, std::move(item)});
    if (idle_ >= static_cast<int>(items_.size()) || threads_ >= maximumThreads) {
      ready_.notifyOne();
      return;
    }
    try {
      startWorkerLocked();
    } catch (const std::system_error&) {
      // A running worker takes it once it is free: late rather than lost.
      ready_.notifyOne();
    }
  }

 private:
  struct Entry {
    const Queue::Impl* queue;
    QueueItem item;
  };

  // REQUIRES: mutex_ held. Throws std::system_error when no thread can start.
  void startWorkerLocked() {
    startThread("com.kiv.global", [this] { work(); }).detach();
    ++threads_;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!items_.empty()) {
        Entry entry = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        runQueueItem(*entry.queue, entry.item);
        entry = Entry{};
        lock.lock();
        continue;
      }
      ++idle_;
      const bool woken = ready_.waitUntil(lock, uptimeDeadlineAfter(idleSeconds),
                                          [this] { return !items_.empty(); });
      --idle_;
      if (!woken && threads_ > reserved_) break;
    }
    --threads_;
  }

  std::mutex mutex_;
  Condition ready_;
  std::deque<Entry> items_;
  int threads_ = 0;
  int idle_ = 0;
  int reserved_ = 0;
};

class GlobalQueue final : public Queue::Impl {
 public:
  explicit GlobalQueue(QualityOfService qos)
      : Impl(std::string("com.kiv.global.") + qosName(qos)) {}

  bool enqueue(QueueItem item) override {
    WorkerPool::shared().enqueue(*this, std::move(item));
    return true;
  }

 protected:
  bool syncWouldDeadlock() const override { return false; }
};

}  // namespace

void reserveGlobalWorkers(int workers) { WorkerPool::shared().reserve(workers); }

}  // namespace platform::sim::runtime

namespace platform {

Queue& globalQueue(QualityOfService qos) {
  static Queue* const queues[] = {
      new Queue(std::make_shared<sim::runtime::GlobalQueue>(QualityOfService::background)),
      new Queue(std::make_shared<sim::runtime::GlobalQueue>(QualityOfService::utility)),
      new Queue(std::make_shared<sim::runtime::GlobalQueue>(QualityOfService::standard)),
      new Queue(std::make_shared<sim::runtime::GlobalQueue>(QualityOfService::userInitiated)),
      new Queue(std::make_shared<sim::runtime::GlobalQueue>(QualityOfService::userInteractive)),
  };
  const auto index = static_cast<std::size_t>(qos);
  return *queues[index < std::size(queues) ? index : 2];
}

}  // namespace platform
