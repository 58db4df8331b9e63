#include "platform/sim/runtime/main_thread.h"

#include <unistd.h>

#include <atomic>

#include "platform/platform.h"

namespace platform::sim::runtime {
namespace {

// 0 until initializeRuntime() names a thread: then the initial thread counts as the main one.
constinit std::atomic<pid_t> mainThreadId{0};

}  // namespace

pid_t currentThreadId() {
  thread_local const pid_t id = gettid();
  return id;
}

void markMainThread() { mainThreadId.store(currentThreadId()); }

}  // namespace platform::sim::runtime

namespace platform {

bool isMainThread() {
  const pid_t marked = sim::runtime::mainThreadId.load();
  const pid_t self = sim::runtime::currentThreadId();
  return marked != 0 ? self == marked : self == getpid();
}

}  // namespace platform
