// Run loops. A loop keeps its performed blocks, timers and sources under one mutex, runs their
// handlers on its own thread without that mutex, and waits in ppoll(2) on an eventfd (its wake-up:
// perform, stop, new timers and sources, clock advances) and the descriptors of its sources.
//
// Choices a caller may notice:
// - A pass runs the blocks performed before it began, then signalled sources, then due timers,
//   then readable descriptors; anything added meanwhile waits for the next pass.
// - A repeating timer that missed several fires (a clock advance, a long handler) fires once and
//   stays on its grid: the next fire is the first firstDelay + k * interval after now.
// - stop() ends the innermost run()/runFor() that is running; with none running it does nothing.
// - The main loop never returns finished: the main queue can always give it work.
// - A thread's own loop (current()) lives as long as the thread; a RunLoop& to another thread's
//   loop is good while that thread runs. To hold one longer, keep RunLoop(loop.impl()): calls on
//   a loop whose thread has ended are harmless and their blocks never run.

#include "platform/run_loop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/sim/runtime/main_thread.h"
#include "platform/sim/runtime/own_descriptor.h"
#include "platform/sim/runtime/repeat_grid.h"
#include "platform/sim/runtime/wake_registry.h"
#include "platform/sim/runtime/work_in_flight.h"

namespace platform {
namespace {

constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();

}  // namespace

class RunLoop::Impl {
 public:
  // owner 0: the main thread, whichever thread that is when the loop runs.
  explicit Impl(pid_t owner)
      : owner_(owner), wakeFd_(sim::ownDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))) {
    if (wakeFd_ < 0) {
      throw std::system_error(errno, std::generic_category(),
                              "run loop: no descriptor for its wake-up");
    }
    sim::runtime::registerWaiter(this, [](void* self) { static_cast<Impl*>(self)->wakeUp(); });
  }

  ~Impl() {
    sim::runtime::unregisterWaiter(this);
    close(wakeFd_);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void perform(Handler block) {
    {
      std::lock_guard lock(mutex_);
      performs_.push_back(std::move(block));
    }
    wakeUp();
  }

  RunResult runUntil(std::uint64_t deadline, bool mayFinish);

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (innermost_) innermost_->stopped = true;
    }
    wakeUp();
  }

  void wakeUp() {
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
      // EAGAIN: the counter is full, so the loop is awake anyway.
    }
  }

  bool isRunning() const { return depth_.load() > 0; }

  Id addTimer(double firstDelay, double interval, Handler handler) {
    Id id;
    {
      std::lock_guard lock(mutex_);
      id = nextId_++;
      timers_.emplace(id, Timer{uptimeDeadlineAfter(firstDelay),
                                sim::runtime::repeatIntervalNanoseconds(interval),
                                std::make_shared<Handler>(std::move(handler))});
    }
    wakeUp();
    return id;
  }

  void removeTimer(Id timer) {
    std::lock_guard lock(mutex_);
    timers_.erase(timer);
  }

  Id addSource(int fd, bool watchesDescriptor, Handler handler) {
    Id id;
    {
      std::lock_guard lock(mutex_);
      id = nextId_++;
      sources_.emplace(
          id, Source{fd, watchesDescriptor, false, std::make_shared<Handler>(std::move(handler))});
    }
    wakeUp();
    return id;
  }

  void signalSource(Id source) {
    {
      std::lock_guard lock(mutex_);
      const auto it = sources_.find(source);
      if (it == sources_.end() || it->second.watchesDescriptor) return;
      it->second.signalled = true;
    }
    wakeUp();
  }

  void removeSource(Id source) {
    std::lock_guard lock(mutex_);
    sources_.erase(source);
  }

 private:
  struct Timer {
    std::uint64_t deadline;
    std::uint64_t interval;  // 0: fires once
    std::shared_ptr<Handler> handler;
    // In flight while scheduled: a one-shot timer until it has fired, a repeating one until it
    // is removed.
    sim::runtime::WorkToken inFlight;
  };
  struct Source {
    int fd;
    bool watchesDescriptor;  // else a signalled source
    bool signalled;
    std::shared_ptr<Handler> handler;
  };
  // One run()/runFor() in progress; they nest on the thread's stack.
  struct Run {
    bool stopped = false;
    Run* outer = nullptr;
  };

  bool onOwnerThread() const {
    return owner_ == 0 ? isMainThread() : sim::runtime::currentThreadId() == owner_;
  }

  bool stopRequested(const Run& run) const {
    std::lock_guard lock(mutex_);
    return run.stopped;
  }

  bool runPerformed(const Run& run);
  bool runSignalled(const Run& run);
  bool runTimers(const Run& run);

  const pid_t owner_;
  const int wakeFd_;
  mutable std::mutex mutex_;
  std::deque<Handler> performs_;
  std::map<Id, Timer> timers_;
  std::map<Id, Source> sources_;
  Id nextId_ = 1;
  Run* innermost_ = nullptr;
  std::atomic<int> depth_{0};
};

// Each pass helper returns true when stop() ended the run during one of its handlers.
bool RunLoop::Impl::runPerformed(const Run& run) {
  std::size_t count;
  {
    std::lock_guard lock(mutex_);
    count = performs_.size();
  }
  // One at a time from the shared queue, so that a nested run keeps their order.
  for (; count > 0; --count) {
    Handler block;
    {
      std::lock_guard lock(mutex_);
      if (performs_.empty()) break;
      block = std::move(performs_.front());
      performs_.pop_front();
    }
    block();
    block = nullptr;
    if (stopRequested(run)) return true;
  }
  return false;
}

bool RunLoop::Impl::runSignalled(const Run& run) {
  std::vector<Id> signalled;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, source] : sources_) {
      if (source.signalled) signalled.push_back(id);
    }
  }
  for (const Id id : signalled) {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard lock(mutex_);
      const auto it = sources_.find(id);
      if (it == sources_.end() || !it->second.signalled) continue;
      it->second.signalled = false;
      handler = it->second.handler;
    }
    (*handler)();
    if (stopRequested(run)) return true;
  }
  return false;
}

bool RunLoop::Impl::runTimers(const Run& run) {
  const std::uint64_t now = uptimeNanoseconds();
  std::vector<std::pair<std::uint64_t, Id>> due;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, timer] : timers_) {
      if (timer.deadline <= now) due.emplace_back(timer.deadline, id);
    }
  }
  std::sort(due.begin(), due.end());
  for (const auto& [deadline, id] : due) {
    std::shared_ptr<Handler> handler;
    std::optional<sim::runtime::WorkToken> firing;  // a one-shot timer's, until its handler ran
    {
      std::lock_guard lock(mutex_);
      const auto it = timers_.find(id);
      if (it == timers_.end() || it->second.deadline > now) continue;
      handler = it->second.handler;
      if (it->second.interval == 0) {
        firing.emplace(std::move(it->second.inFlight));
        timers_.erase(it);
      } else {
        it->second.deadline =
            sim::runtime::nextOnGrid(it->second.deadline, it->second.interval, now);
      }
    }
    (*handler)();
    if (stopRequested(run)) return true;
  }
  return false;
}

RunLoop::RunResult RunLoop::Impl::runUntil(std::uint64_t deadline, bool mayFinish) {
  if (!onOwnerThread()) {
    std::fprintf(stderr, "RunLoop: run()/runFor() called off the loop's thread\n");
    std::abort();
  }
  Run run;
  {
    std::lock_guard lock(mutex_);
    run.outer = innermost_;
    innermost_ = &run;
  }
  ++depth_;
  struct Leave {
    Impl* self;
    Run* run;
    ~Leave() {
      --self->depth_;
      std::lock_guard lock(self->mutex_);
      self->innermost_ = run->outer;
    }
  } leave{this, &run};

  std::vector<pollfd> descriptors;
  std::vector<Id> ids;
  for (;;) {
    if (stopRequested(run)) return RunResult::stopped;
    if (runPerformed(run) || runSignalled(run) || runTimers(run)) return RunResult::stopped;

    bool workWaiting = false;
    std::uint64_t wakeAt = deadline;
    descriptors.assign(1, pollfd{wakeFd_, POLLIN, 0});
    ids.assign(1, 0);
    {
      std::lock_guard lock(mutex_);
      if (mayFinish && owner_ != 0 && performs_.empty() && timers_.empty() && sources_.empty()) {
        return RunResult::finished;
      }
      workWaiting = !performs_.empty();
      for (const auto& [id, timer] : timers_) wakeAt = std::min(wakeAt, timer.deadline);
      for (const auto& [id, source] : sources_) {
        if (source.watchesDescriptor) {
          descriptors.push_back(pollfd{source.fd, POLLIN, 0});
          ids.push_back(id);
        }
        workWaiting = workWaiting || source.signalled;
      }
    }

    const std::uint64_t now = uptimeNanoseconds();
    timespec timeout{};
    const timespec* wait = &timeout;
    if (!workWaiting && now < wakeAt) {
      if (wakeAt == forever) {
        wait = nullptr;
      } else {
        timeout.tv_sec = static_cast<time_t>((wakeAt - now) / 1'000'000'000u);
        timeout.tv_nsec = static_cast<long>((wakeAt - now) % 1'000'000'000u);
      }
    }
    if (ppoll(descriptors.data(), descriptors.size(), wait, nullptr) < 0 && errno != EINTR) {
      std::perror("run loop: ppoll");
      std::abort();
    }
    if (descriptors[0].revents & POLLIN) {
      std::uint64_t count;
      if (read(wakeFd_, &count, sizeof count) < 0) {
        // EAGAIN: another pass drained it already.
      }
    }
    for (std::size_t i = 1; i < descriptors.size(); ++i) {
      if (!(descriptors[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      std::shared_ptr<Handler> handler;
      {
        std::lock_guard lock(mutex_);
        const auto it = sources_.find(ids[i]);
        if (it == sources_.end() || it->second.fd != descriptors[i].fd) continue;
        handler = it->second.handler;
      }
      (*handler)();
      if (stopRequested(run)) return RunResult::stopped;
    }
    if (uptimeNanoseconds() >= deadline) return RunResult::timedOut;
  }
}

// A thread's own loop is kept under a thread-specific key rather than in a thread_local with a
// destructor: glibc registers such a destructor with an allocation of its own on a thread's first
// use and ends the process when that allocation fails, where a low key's value is set without
// any. The key is made with the main loop, before the program runs.
namespace {

pthread_key_t threadLoopKey() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    if (const int error =
            pthread_key_create(&made, [](void* loop) { delete static_cast<RunLoop*>(loop); })) {
      throw std::system_error(error, std::generic_category(), "run loop: no key for its thread");
    }
    return made;
  }();
  return key;
}

}  // namespace

RunLoop& RunLoop::main() {
  static RunLoop* const loop = [] {
    threadLoopKey();
    return new RunLoop(std::make_shared<Impl>(0));
  }();
  return *loop;
}

RunLoop& RunLoop::current() {
  if (isMainThread()) return main();
  const pthread_key_t key = threadLoopKey();
  if (auto* loop = static_cast<RunLoop*>(pthread_getspecific(key))) return *loop;
  auto loop = std::make_unique<RunLoop>(std::make_shared<Impl>(sim::runtime::currentThreadId()));
  // Only a key past the first block of a thread's values takes memory to be set.
  if (pthread_setspecific(key, loop.get()) != 0) throw std::bad_alloc();
  return *loop.release();
}

RunLoop::RunLoop(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Each call holds the loop's state for its own duration: a perform() or stop() that makes the
// loop's thread end (and its RunLoop with it) still finishes on live state.

void RunLoop::perform(Handler block) { std::shared_ptr(impl_)->perform(std::move(block)); }

RunLoop::RunResult RunLoop::runFor(double seconds) {
  return std::shared_ptr(impl_)->runUntil(uptimeDeadlineAfter(seconds), true);
}

void RunLoop::run() { std::shared_ptr(impl_)->runUntil(forever, false); }

void RunLoop::stop() { std::shared_ptr(impl_)->stop(); }

void RunLoop::wakeUp() { std::shared_ptr(impl_)->wakeUp(); }

bool RunLoop::isRunning() const { return impl_->isRunning(); }

RunLoop::Id RunLoop::addTimer(double firstDelay, double interval, Handler handler) {
  return std::shared_ptr(impl_)->addTimer(firstDelay, interval, std::move(handler));
}

void RunLoop::removeTimer(Id timer) { std::shared_ptr(impl_)->removeTimer(timer); }

RunLoop::Id RunLoop::addSource(Handler handler) {
  return std::shared_ptr(impl_)->addSource(-1, false, std::move(handler));
}

void RunLoop::signalSource(Id source) { std::shared_ptr(impl_)->signalSource(source); }

RunLoop::Id RunLoop::addFileDescriptorSource(int fd, Handler onReadable) {
  return std::shared_ptr(impl_)->addSource(fd, true, std::move(onReadable));
}

void RunLoop::removeSource(Id source) { std::shared_ptr(impl_)->removeSource(source); }

}  // namespace platform
