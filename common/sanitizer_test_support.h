#pragma once

#include <sys/resource.h>

// For tests that hold a process short of a resource: whether a sanitizer the build runs under
// needs that resource itself.

namespace common::testing {

#if defined(__has_feature)
#define KIV_HAS_FEATURE(name) __has_feature(name)
#else
#define KIV_HAS_FEATURE(name) 0
#endif
#if defined(__SANITIZE_THREAD__) || KIV_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || KIV_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#undef KIV_HAS_FEATURE

// Whether a sanitizer's own runtime needs what a limit on this resource holds the process short
// of, so that the process would fail in the sanitizer rather than in its own code: the thread
// sanitizer's background thread and the leak check's thread at exit take from a process limit,
// the type check probes memory through a pipe of its own, and shadow memory and instrumented
// frames leave no address-space or small stack limit to set.
constexpr bool sanitizerNeeds(int resource) {
  switch (resource) {
    case RLIMIT_NOFILE:
      return kAddressSanitizer;
    case RLIMIT_NPROC:
    case RLIMIT_AS:
    case RLIMIT_STACK:
      return kThreadSanitizer || kAddressSanitizer;
    default:
      return false;
  }
}

}  // namespace common::testing
