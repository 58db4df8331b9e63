#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>

// For tests, run in a process of their own (a death test), of what runs out of memory: an
// address-space limit of what the process maps now and a little more, or nothing more at all.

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

// Limits the address space to what the process maps now and takes, and keeps, every block the
// allocator can still give, largest first and then each small size: the next allocation of any
// size fails. False when the limit could not be set.
inline bool leaveNoMemory() {
  if (!leaveAddressSpace(0)) return false;
  auto drain = [](std::size_t size) {
    void* volatile kept = nullptr;  // so that no allocation is left out as unused
    do {
      kept = std::malloc(size);
    } while (kept != nullptr);
  };
  for (std::size_t size = std::size_t{1} << 20; size > 1024; size /= 2) drain(size);
  for (std::size_t size = 1024; size > 0; size -= 8) drain(size);
  return true;
}

}  // namespace common::testing
