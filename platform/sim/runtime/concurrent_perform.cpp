// A parallel loop over the global queue: the caller and a worker per processor (fewer for fewer
// iterations) take the next index until none is left.

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/queue.h"
#include "platform/semaphore.h"

namespace platform {
namespace {

// Shared with the workers, which may start only after the caller has returned: by then every
// index is taken, so a late worker leaves without touching the block.
struct Loop {
  Loop(std::size_t iterations, const std::function<void(std::size_t)>& block)
      : iterations(iterations), block(&block) {}

  const std::size_t iterations;
  const std::function<void(std::size_t)>* const block;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::size_t finished = 0;  // under mutex
  std::exception_ptr error;  // under mutex
  Semaphore done;
};

void take(Loop& loop) {
  for (;;) {
    const std::size_t index = loop.next.fetch_add(1);
    if (index >= loop.iterations) return;
    std::exception_ptr error;
    try {
      (*loop.block)(index);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(loop.mutex);
    if (error && !loop.error) loop.error = error;
    if (++loop.finished == loop.iterations) loop.done.signal();
  }
}

}  // namespace

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& block) {
  if (iterations == 0) return;
  auto loop = std::make_shared<Loop>(iterations, block);
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min(iterations, processors) - 1;
  try {
    for (std::size_t i = 0; i < workers; ++i) globalQueue().async([loop] { take(*loop); });
  } catch (...) {
    // No memory (or thread) for another worker: those queued and the caller take every index,
    // so none is left to a worker that starts after the caller's block is gone.
  }
  take(*loop);
  loop->done.wait();
  std::lock_guard lock(loop->mutex);
  if (loop->error) std::rethrow_exception(loop->error);
}

}  // namespace platform
