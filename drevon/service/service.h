#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "drevon/service/output.h"
#include "drevon/service/presentation.h"
#include "platform/queue.h"

// The service's process-wide state, built once (by main, or in-process by the fuzz target, the
// benchmark and the tests) before any request is read, with its output on any descriptor.
//
// Lifetime: shared. Work queued on the main queue holds only a weak reference (onMainQueue) and
// is dropped once the service is gone; requests queued on work run before any other field is
// destroyed. Whoever queues work on another queue holds the service for as long as it may run.
//
// Thread-safety: the fields say which lock guards them. Lock order: sessionsLock before a
// session's lock; the output lock is taken alone, except that a failed write calls shutdown()
// while holding it; focusQuarantineLock and pendingLock are taken alone. Events are emitted only
// after sessionsLock and the session locks are released. Not copyable.

namespace drevon {

class Service final : public SharedState, public std::enable_shared_from_this<Service> {
 public:
  struct Options {
    int outputFd = 1;
    bool experimentalInput = false;
    // Ends the process once shutdown's waits are over; by default the application terminates
    // on the main queue. Runs on the operation queue.
    std::function<void()> terminate;
  };

  // Built only shared, so that work queued for it can tell whether it is still there.
  static std::shared_ptr<Service> create(Options options);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // DREVON_EXPERIMENTAL_INPUT is present and exactly "1".
  static bool experimentalInputFromEnvironment();

  // Starts the orderly end of the process: the history stops, every session is cancelled (they
  // stay listed, no events), and after the requests already queued and the input clean-ups the
  // application terminates. Any thread, any number of times.
  void shutdown();

  // True when work accepted for owner at epoch must not run: shutdown began or the owner's epoch
  // moved. Takes sessionsLock.
  bool ownerWorkStopped(const std::string& owner, std::uint64_t epoch);

  // The owner's epoch, 0 without an entry. REQUIRES: sessionsLock held.
  std::uint64_t epochLocked(const std::string& owner) const;

  // Runs block with the service on the main queue, unless the service is gone by then. Any
  // thread.
  void onMainQueue(std::function<void(Service&)> block);

  void stopSession(const std::shared_ptr<Session>& session) override;
  void humanStopSession(const std::shared_ptr<Session>& session) override;
  Window boundWindow(Session& session) override;
  platform::AXElement boundAXWindow(const Session& session, const Window& window) override;
  void emitEvent(const common::Json& line) override { output.emit(line); }

  static constexpr std::size_t kMaxOwnerEpochs = 1000;
  static constexpr long kMaxPendingRequests = 64;
  static constexpr double kMaxQueueAgeSeconds = 15.0;
  static constexpr std::size_t kMaxLineBytes = 262144;

  // Fixed at construction, read without a lock.
  const std::map<std::string, std::string> actionNames;
  const std::set<std::string> validMethods;

  // Main thread only.
  Presentation presentation;

  // Any thread; it has its own lock.
  Output output;

  std::mutex sessionsLock;
  std::map<std::string, std::shared_ptr<Session>> sessions;  // sessionsLock
  std::map<std::string, std::uint64_t> ownerEpochs;          // sessionsLock
  bool shuttingDown = false;                                 // sessionsLock

  std::mutex pendingLock;
  long pendingRequests = 0;  // pendingLock: requests waiting on or running on work

 private:
  explicit Service(Options options);

  const std::function<void()> terminate_;

 public:
  // Every request but the inline ones, one at a time in arrival order, then the end. Any thread.
  // Declared last, so destroyed first: the blocks still queued run while all they use is there.
  platform::Queue work;
};

}  // namespace drevon
