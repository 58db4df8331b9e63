#pragma once

#include <memory>
#include <mutex>

#include "platform/queue.h"

// The handler of a dispatch source (timer or signal) and how it reaches its queue: fires that
// come while one is still queued coalesce into it; runs never overlap, even on a concurrent
// queue; a fire that finds the source held (suspended) waits for release(); once cancel()
// returns no run starts. Private to the runtime.
//
// Thread-safety: every method may be called from any thread, including from the handler.

namespace platform::sim::runtime {

class SourceHandler : public std::enable_shared_from_this<SourceHandler> {
 public:
  SourceHandler(std::shared_ptr<Queue::Impl> queue, Block handler);
  SourceHandler(const SourceHandler&) = delete;
  SourceHandler& operator=(const SourceHandler&) = delete;

  void fire();
  void hold();
  void release();
  void cancel();

 private:
  void enqueueLocked();
  void runOnQueue();

  const std::shared_ptr<Queue::Impl> queue_;
  const Block handler_;
  std::mutex running_;  // held while the handler runs
  std::mutex mutex_;    // guards the flags below; taken after running_
  bool cancelled_ = false;
  bool held_ = false;
  bool pending_ = false;  // a fire came while held
  bool queued_ = false;   // a run is queued and has not started
};

}  // namespace platform::sim::runtime
