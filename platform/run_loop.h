#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Run loops: one per thread that wants one. A loop waits for its sources, timers and performed
// blocks and runs their handlers on its own thread. The main thread's loop also drains the main
// queue. Event taps and other system sources deliver on the loop of the thread that installed
// them.
//
// Thread-safety: run() and runFor() only on the loop's own thread (another thread aborts the
// process); every other method from any thread (handlers always run on the loop's thread). Not
// copyable.

namespace platform {

class RunLoop {
 public:
  class Impl;
  using Handler = std::function<void()>;
  using Id = std::uint64_t;

  // The calling thread's loop, created on first use. Throws std::system_error when it cannot be
  // made (no descriptor left for its wake-up), std::bad_alloc without memory for it; a later
  // call tries again. The main thread's loop is made by platform::initialize().
  static RunLoop& current();
  // The main thread's loop.
  static RunLoop& main();

  // Runs the block on this loop's thread during its next pass.
  void perform(Handler block);

  enum class RunResult { timedOut, stopped, finished };
  // REQUIRES: called on this loop's thread. Runs the loop until the interval (platform time)
  // ends (timedOut) or stop() is called (stopped). Returns finished at once when the loop has
  // nothing that could wake it (no source, no timer, no pending block).
  RunResult runFor(double seconds);
  // REQUIRES: called on this loop's thread. Runs until stop().
  void run();
  // Makes the innermost run()/runFor() of this loop return after the current handler.
  void stop();
  // Makes a waiting loop look at its sources again.
  void wakeUp();
  // True while the loop's thread is inside run() or runFor().
  bool isRunning() const;

  // A timer that fires after firstDelay seconds and then every interval seconds (interval <= 0:
  // once). Returns its id; a one-shot timer is removed after it fires.
  Id addTimer(double firstDelay, double interval, Handler handler);
  void removeTimer(Id timer);

  // A source signalled from any thread with signalSource(); its handler then runs once on this
  // loop (several signals before it runs coalesce into one run).
  Id addSource(Handler handler);
  void signalSource(Id source);
  // A source whose handler runs while the descriptor is readable (or at end of file / error).
  Id addFileDescriptorSource(int fd, Handler onReadable);
  void removeSource(Id source);

  explicit RunLoop(std::shared_ptr<Impl> impl);
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
