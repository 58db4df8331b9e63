#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

// For tests, run in a process of their own (a death test), of what runs out of memory: an
// address-space limit of what the process maps now and a little more.

namespace common::testing {

// Limits the process's address space to what it maps now and `room` bytes more; false when the
// limit could not be set.
inline bool leaveAddressSpace(std::size_t room) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t bytes = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + room;
  const rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace common::testing
