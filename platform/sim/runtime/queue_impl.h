#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/queue.h"
#include "platform/sim/runtime/timer_service.h"
#include "platform/sim/runtime/work_in_flight.h"

// What every kind of queue (serial, main, global) shares: its label, how a block is handed to it,
// the marker that tells a thread which queue's block it runs, sync() and after(). Private to the
// runtime.
//
// Thread-safety: every method may be called from any thread.

namespace platform::sim::runtime {

// One entry of the calling thread's chain of queues: the queue whose block runs, and the chain of
// the thread that waits in sync() for it (null for an async block). A block that sync() runs
// counts as a block of both queues, so a sync() back onto the waiting queue aborts instead of
// deadlocking.
struct QueueFrame {
  const Queue::Impl* queue;
  const QueueFrame* outer;
};

// The innermost frame of the calling thread, or null outside any block.
const QueueFrame* currentQueueFrame();

// A block on its way into a queue.
struct QueueItem {
  Block block;
  const QueueFrame* outer = nullptr;
  WorkToken inFlight;  // until the block has run or been dropped
};

// Runs the item as a block of the queue on the calling thread. An exception that escapes an
// async block ends the process with a message naming the queue (as an uncaught one would).
void runQueueItem(const Queue::Impl& queue, QueueItem& item);

// REQUIRES: lock holds the mutex that guards items, and items is not empty. Takes the front item,
// runs it with the lock released, drops it (and what its block holds) and takes the lock again.
void runFrontQueueItem(const Queue::Impl& queue, std::deque<QueueItem>& items,
                       std::unique_lock<std::mutex>& lock);

// A new serial queue owned by the given handle: only that handle's destructor ends it.
std::shared_ptr<Queue::Impl> makeSerialQueue(std::string label, const Queue* owner);

}  // namespace platform::sim::runtime

namespace platform {

class Queue::Impl : public std::enable_shared_from_this<Queue::Impl> {
 public:
  explicit Impl(std::string label);
  virtual ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const std::string& label() const { return label_; }

  // Hands the block to the queue. Returns false, dropping it, when the queue has ended.
  virtual bool enqueue(sim::runtime::QueueItem item) = 0;
  // Called by every handle's destructor; a queue ends only for its owning handle.
  virtual void releasedBy(const Queue* handle) { (void)handle; }

  bool isCurrent() const;
  void sync(Block block);
  void after(double seconds, Block block);

 protected:
  // True when sync() from the calling thread could never return.
  virtual bool syncWouldDeadlock() const { return isCurrent(); }
  // Drops every after() block not yet due and every later one.
  void dropPendingAfters();

 private:
  const std::string label_;
  std::mutex afterMutex_;
  std::map<std::uint64_t, sim::runtime::TimerService::Key> pendingAfters_;
  std::uint64_t nextAfter_ = 0;
  bool aftersDropped_ = false;
};

}  // namespace platform
