#include "platform/sim/runtime/thread_stacks.h"

#include <pthread.h>

namespace platform::sim {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kInstrumentedFrames = true;
#else
constexpr bool kInstrumentedFrames = false;
#endif

}  // namespace

bool keepThreadStacksAsThePlatformGives() {
#if defined(__GLIBC__)
  pthread_attr_t defaults;
  if (::pthread_getattr_default_np(&defaults) != 0) return false;
  std::size_t size = 0;
  bool kept = ::pthread_attr_getstacksize(&defaults, &size) == 0;
  const bool resize = kInstrumentedFrames ? size < kThreadStackBytes : size != kThreadStackBytes;
  if (kept && resize) {
    kept = ::pthread_attr_setstacksize(&defaults, kThreadStackBytes) == 0 &&
           ::pthread_setattr_default_np(&defaults) == 0;
  }
  ::pthread_attr_destroy(&defaults);
  return kept;
#else
  return true;  // elsewhere a thread's stack does not follow the stack limit
#endif
}

}  // namespace platform::sim
