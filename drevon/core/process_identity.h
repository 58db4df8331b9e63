#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// What proves a process instance: its start time, resolved executable and owner, read from the
// kernel's process table. Equal identities mean the same instance; a pid whose identity changed
// was replaced.
//
// Thread-safety: a plain value; reading one is a pure read of the process table, safe on any
// thread.

namespace drevon {

struct ProcessIdentity {
  std::uint64_t startSeconds = 0;
  std::uint64_t startMicroseconds = 0;
  std::string executable;  // symbolic links resolved, standardised
  std::uint32_t ownerUserID = 0;

  // Where the identity was read: not part of what it proves, only what lets a re-read of the
  // same process skip resolving its path again.
  pid_t pid = 0;
  std::string rawExecutable;  // the process table's path, up to its first zero byte

  ProcessIdentity() = default;
  // The identity of the process with that pid. Fails "target-unavailable" "Process start
  // identity is unavailable" without a full kernel record with a start time, "Process executable
  // identity is unavailable" without an executable path.
  explicit ProcessIdentity(pid_t pid);
  // The same read, for comparing with known: when the process table gives known's pid, start
  // time and raw path again, known's resolved executable is taken rather than resolving that path
  // once more; any difference resolves it afresh. Fails as the read above.
  ProcessIdentity(pid_t pid, const ProcessIdentity& known);

  // Equal when start time, executable and owner are: the same process instance.
  bool operator==(const ProcessIdentity& other) const {
    return startSeconds == other.startSeconds && startMicroseconds == other.startMicroseconds &&
           executable == other.executable && ownerUserID == other.ownerUserID;
  }
};

// True when pid no longer names the process of that identity: its start time or executable
// changed, or there is no process under it. A process that exists but cannot be read is not
// reported; nor is a change of owner alone. Never fails.
bool processReplacedOrExited(pid_t pid, const ProcessIdentity& identity);

// The identity of the process under pid now; absent when it cannot be read. Never fails.
std::optional<ProcessIdentity> currentIdentity(pid_t pid);
// True when pid still names the process of that identity; one that cannot be read counts as
// another. Never fails.
bool sameIdentity(pid_t pid, const ProcessIdentity& identity);

}  // namespace drevon
