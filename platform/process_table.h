#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// The kernel's process table, read by pid.
//
// Thread-safety: may be called from any thread.

namespace platform {

// The fixed-size record of a process's kernel information.
struct BsdProcessInfo {
  std::uint64_t startSeconds = 0;
  std::uint64_t startMicroseconds = 0;
  std::uint32_t uid = 0;  // effective user id of the owner
  pid_t parentPid = 0;
};

inline constexpr int kBsdProcessInfoSize = 136;

// Fills info for pid. Returns the number of bytes of the record filled: kBsdProcessInfoSize on
// success, 0 when the process does not exist or cannot be read (a short read may also happen).
int processBsdInfo(pid_t pid, BsdProcessInfo& info);

// The path of pid's executable. Returns its length in bytes, or 0 (path left empty) when the
// process does not exist or its path cannot be read.
int processPath(pid_t pid, std::string& path);

// Sends signal 0 to pid: a probe, nothing is delivered. Returns 0 when the process exists and may
// be signalled; -1 with errno ESRCH when there is no such process, EPERM when it exists but
// belongs to another user.
int signalZero(pid_t pid);

}  // namespace platform
