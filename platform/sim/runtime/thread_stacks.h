#pragma once

#include <cstddef>

// The stack each new thread of the process gets. glibc sizes it by the stack limit
// (RLIMIT_STACK): a host's 64 KiB limit gave every thread 64 KiB, and the usual 8 MiB took 8 MiB
// of address space for each thread, so that what a program needs under an address-space limit
// grew with the threads a busy machine has it start. macOS gives a thread 512 KiB whatever the
// limit, and the code above the platform is written for that (a request's JSON, nested up to its
// 512 levels, is copied and walked recursively on whichever thread runs it).
//
// Thread-safety: call before any other thread exists.

namespace platform::sim {

inline constexpr std::size_t kThreadStackBytes = 512 * 1024;

// Threads created from now on (std::thread, pthread_create without a size) get
// kThreadStackBytes; under a sanitizer, whose instrumented frames are larger, at least that. False
// when the default cannot be read or set; threads then get what the system gives.
bool keepThreadStacksAsThePlatformGives();

}  // namespace platform::sim
