#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "common/json.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/target.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

// One bound target for one host thread: bundle identifier, pid, proved process identity and
// window number, with the element references of its current snapshot.
//
// Thread-safety: id, owner, target, identity and app are fixed. The lock guards the cancelled
// and human-stop flags, the snapshot and its references, and the bodies run by dispatch(); it is
// taken after the service's sessionsLock, never before it. lastUsed and
// manualAccessibilityPrepared are atomic. Shared by reference; not copyable.

namespace drevon {

class Session {
 public:
  // A new open session (not listed). Fails "target-unavailable" "Process start/executable
  // identity changed" unless the pid still has that identity, "Conflicting process executable
  // identities" when the application reports another executable; identity read failures pass
  // through.
  Session(std::string owner, Target target, platform::RunningApplication app,
          ProcessIdentity identity);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }
  const std::string& owner() const { return owner_; }
  const Target& target() const { return target_; }
  const ProcessIdentity& identity() const { return identity_; }
  const platform::RunningApplication& app() const { return app_; }

  // Cancels the session (once; a human stop is remembered even when it comes later) and drops
  // its snapshot and references. Returns true only for the call that cancelled it.
  bool cancel(bool fromHuman);
  bool isCancelled() const;
  bool humanStopWasRequested() const;
  // Fails "cancelled" "Session stopped" once cancelled.
  void check() const;
  // Drops the snapshot and its references.
  void invalidate();
  // Runs body under the lock; unless release, a cancelled session fails "cancelled" "Session
  // stopped" without running it. body must not take sessionsLock nor stop this session; its
  // failure passes through once the lock is released.
  void dispatch(bool release, const std::function<void()>& body);
  // Keeps the snapshot id and its references; fails "cancelled" "Session stopped" once
  // cancelled.
  void save(const std::string& snapshot, std::map<int, platform::AXElement> references);
  // The element a reference {"snapshotId","elementId"} names. Fails "invalid-request" for a bad
  // field, "cancelled" "Session stopped", "stale-snapshot" "Observe again before using element
  // references" for another snapshot, "element-unavailable" "Element is absent from this
  // snapshot" for an id it does not hold.
  platform::AXElement element(const common::Json& reference) const;

  // Wall-clock date of creation or of the last successful lookup. Atomic.
  std::atomic<double> lastUsed = 0;
  // The application's manual accessibility is known to be on. Atomic.
  std::atomic<bool> manualAccessibilityPrepared = false;

 private:
  const std::string id_;
  const std::string owner_;
  const Target target_;
  const ProcessIdentity identity_;
  const platform::RunningApplication app_;
  mutable std::mutex lock_;
  bool cancelled_ = false;
  bool humanStopRequested_ = false;
  std::string snapshot_;
  std::map<int, platform::AXElement> references_;
};

}  // namespace drevon
