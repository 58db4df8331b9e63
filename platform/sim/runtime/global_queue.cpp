// The global concurrent queues, one per quality of service, each with its own pool of worker
// threads. A block waits for a thread only when none is idle and the pool is at its limit; below
// the limit a new thread starts, so a block that never returns (a reader of standard input, say)
// takes one thread and starves nothing. Threads idle for a while end.

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>

#include "platform/clock.h"
#include "platform/condition.h"
#include "platform/sim/runtime/queue_impl.h"
#include "platform/sim/runtime/runtime_thread.h"

namespace platform::sim::runtime {
namespace {

constexpr int maximumThreads = 64;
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
class GlobalQueue final : public Queue::Impl {
 public:
  explicit GlobalQueue(QualityOfService qos)
      : Impl(std::string("com.kiv.global.") + qosName(qos)) {}

  bool enqueue(QueueItem item) override {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (idle_ >= static_cast<int>(items_.size()) || threads_ >= maximumThreads) {
      ready_.notifyOne();
      return true;
    }
    try {
      startThread(label(), [this] { work(); }).detach();
      ++threads_;
    } catch (const std::system_error& error) {
      if (threads_ == 0) {
        std::fprintf(stderr, "queue \"%s\" cannot start a thread: %s\n", label().c_str(),
                     error.what());
        std::abort();
      }
      ready_.notifyOne();  // a running thread takes it later
    }
    return true;
  }

 protected:
  bool syncWouldDeadlock() const override { return false; }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!items_.empty()) {
        runFrontQueueItem(*this, items_, lock);
        continue;
      }
      ++idle_;
      const bool woken = ready_.waitUntil(lock, uptimeDeadlineAfter(idleSeconds),
                                          [this] { return !items_.empty(); });
      --idle_;
      if (!woken) break;
    }
    --threads_;
  }

  std::mutex mutex_;
  Condition ready_;
  std::deque<QueueItem> items_;
  int threads_ = 0;
  int idle_ = 0;
};

}  // namespace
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
