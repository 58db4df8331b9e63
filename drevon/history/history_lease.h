#pragma once

#include <mutex>
#include <string>

#include "drevon/history/history_settings.h"

// One epoch bound to one validated settings value. Every piece of deferred history work holds
// the lease it was started under and acts only while the lease is valid; revoking it ends all of
// that work at once. A lease is never reactivated: a new configuration makes a new lease.
//
// Thread-safety: every method may be called from any thread. The lease's lock is a leaf lock,
// taken after any other lock of the history. Not copyable.

namespace drevon {

class HistoryLease {
 public:
  HistoryLease(std::string epoch, HistorySettings settings);
  HistoryLease(const HistoryLease&) = delete;
  HistoryLease& operator=(const HistoryLease&) = delete;

  const std::string& epoch() const { return epoch_; }
  const HistorySettings& settings() const { return settings_; }

  // True while the lease is not revoked and its settings observe.
  bool valid() const;
  // Makes the lease invalid for good.
  void revoke();

 private:
  const std::string epoch_;
  const HistorySettings settings_;
  mutable std::mutex lock_;
  bool active_ = true;
};

}  // namespace drevon
