#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Dispatch queues: serial queues that run their blocks one at a time in order, the main queue
// (drained by the main thread's run loop) and the global concurrent queues.
//
// Thread-safety: every method may be called from any thread. Queues are not copyable.

namespace platform {

enum class QualityOfService { background, utility, standard, userInitiated, userInteractive };

using Block = std::function<void()>;

class Queue {
 public:
  class Impl;

  // A new serial queue with its label ("com.kiv.drevon.operations").
  explicit Queue(std::string label, QualityOfService qos = QualityOfService::standard);
  // Runs every block already queued, then ends. Blocks scheduled with after() that are not yet
  // due are dropped. REQUIRES: not called from a block of this queue.
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  const std::string& label() const;

  // Queues the block and returns at once.
  void async(Block block);
  // Queues the block and waits until it has run. REQUIRES: not called on this queue (for a serial
  // queue it would never return; the call aborts the process instead).
  void sync(Block block);
  // Queues the block once the given seconds of platform time have passed.
  void after(double seconds, Block block);
  // True while the calling thread runs a block of this queue.
  bool isCurrent() const;

  // For the implementation only.
  explicit Queue(std::shared_ptr<Impl> impl);
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

// The main queue: its blocks run on the main thread, one at a time, while its run loop runs.
Queue& mainQueue();

// A concurrent queue: every block may run at once on its own worker thread.
Queue& globalQueue(QualityOfService qos = QualityOfService::standard);

// Runs block(0) ... block(iterations - 1), each exactly once, on the calling thread and on workers
// of the global queue at once, and returns when every one has returned. When blocks throw, the
// first exception caught is rethrown then. The calling thread takes blocks too, so a busy queue
// slows the call but never stalls it.
void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& block);

// Label of the queue whose block the calling thread runs, or "" when none.
std::string currentQueueLabel();

}  // namespace platform
