#include "platform/sim/runtime/wake_registry.h"

#include <mutex>
#include <unordered_map>

namespace platform::sim::runtime {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<void*, WakeFunction> waiters;
};

// Never destroyed: conditions in objects with static storage may outlive any static registry.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

void registerWaiter(void* target, WakeFunction wake) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.waiters.emplace(target, wake);
}

void unregisterWaiter(void* target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.waiters.erase(target);
}

void wakeAllWaiters() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [target, wake] : r.waiters) wake(target);
}

}  // namespace platform::sim::runtime
