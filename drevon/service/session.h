#pragma once

#include <mutex>
#include <string>

// One bound target for one host thread. Only the identity, the cancellation state and the
// snapshot id exist so far; the binding to a process and window, the element references and the
// keyboard protection join them when sessions can be opened.
//
// Thread-safety: id and owner are fixed; the flags and the snapshot are guarded by the session's
// own lock, which is taken after the service's sessionsLock, never before it. lastUsed is read
// and written only on the operation queue.

namespace drevon {

class Session {
 public:
  Session(std::string id, std::string owner, double createdAt);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }
  const std::string& owner() const { return owner_; }

  // Cancels the session (once; a human stop is remembered even when it comes later) and drops
  // its snapshot. Returns true only for the call that cancelled it.
  bool cancel(bool fromHuman);
  bool isCancelled() const;
  bool humanStopWasRequested() const;

  // Wall-clock date of creation or of the last successful lookup.
  double lastUsed = 0;

 private:
  const std::string id_;
  const std::string owner_;
  mutable std::mutex lock_;
  bool cancelled_ = false;
  bool humanStopRequested_ = false;
  std::string snapshot_;
};

}  // namespace drevon
