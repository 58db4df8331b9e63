#include "platform/sim/runtime/timer_service.h"

#include <map>
#include <mutex>
#include <system_error>

#include "platform/clock.h"
#include "platform/condition.h"
#include "platform/sim/runtime/runtime_thread.h"
#include "platform/sim/runtime/work_in_flight.h"

namespace platform::sim::runtime {

class TimerService::State {
 public:
  std::mutex mutex;
  Condition changed;
  struct Entry {
    std::function<void()> function;
    WorkToken inFlight;  // until the function has run or been cancelled
  };
  std::map<Key, Entry> entries;
  std::uint64_t nextSequence = 0;
  bool running = false;
};

TimerService& TimerService::shared() {
  static TimerService* const instance = new TimerService;
  return *instance;
}

TimerService::TimerService() : state_(new State) {}

void TimerService::start() {
  std::lock_guard lock(state_->mutex);
  if (!state_->running) launchLocked();
}

void TimerService::launchLocked() {
  startThread("kiv.timers", [this] { run(); }).detach();
  state_->running = true;
}

TimerService::Key TimerService::schedule(std::uint64_t deadlineUptimeNs,
                                         std::function<void()> function) {
  std::lock_guard lock(state_->mutex);
  if (!state_->running) {
    try {
      launchLocked();
    } catch (const std::system_error&) {
      // Kept: the thread that a later call starts runs it, late rather than lost.
    }
  }
  const Key key{deadlineUptimeNs, state_->nextSequence++};
  const auto [it, inserted] = state_->entries.emplace(key, State::Entry{std::move(function)});
  if (it == state_->entries.begin()) state_->changed.notifyOne();
  return key;
}

bool TimerService::cancel(Key key) {
  std::unique_lock lock(state_->mutex);
  auto node = state_->entries.extract(key);
  lock.unlock();
  return !node.empty();  // the function is destroyed here, outside the lock
}

void TimerService::run() {
  std::unique_lock lock(state_->mutex);
  for (;;) {
    if (state_->entries.empty()) {
      state_->changed.wait(lock);
      continue;
    }
    const auto first = state_->entries.begin();
    if (first->first.first > uptimeNanoseconds()) {
      state_->changed.waitUntil(lock, first->first.first);
      continue;
    }
    State::Entry entry = std::move(first->second);
    state_->entries.erase(first);
    lock.unlock();
    entry.function();
    entry = State::Entry{};
    lock.lock();
  }
}

}  // namespace platform::sim::runtime
