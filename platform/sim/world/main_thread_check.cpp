#include "platform/sim/world/main_thread_check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace platform::sim {

void requireMainThread(const char* call) {
  if (isMainThread()) return;
  std::fprintf(stderr, "%s must be called on the main thread\n", call);
  std::abort();
}

}  // namespace platform::sim
