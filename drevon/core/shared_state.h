#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>

#include "common/json.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/protection_activity.h"
#include "drevon/core/window.h"
#include "platform/accessibility.h"

// The part of the service's process-wide state that the input side uses too: the options fixed
// at start, the focus quarantine, the protection tokens, and the two ways the input side reaches
// the host: stopping a session with its "stopped" event, and writing an event. The service is
// built on it, so the input side never needs the request side's state.
//
// Thread-safety: the fields say which lock guards them. focusQuarantineLock is taken alone:
// nothing else is locked while it is held, and it is never held across a platform call. Not
// copyable.

namespace drevon {

class Session;

class SharedState {
 public:
  explicit SharedState(bool experimentalInput)
      : experimentalInput(experimentalInput),
        protectionActivity([this](const common::Json& line) { emitEvent(line); }) {}
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // Fixed at construction, read without a lock.
  const bool experimentalInput;

  std::mutex focusQuarantineLock;
  // Pids whose temporary local activation was not proved undone; written by the input side.
  std::map<pid_t, ProcessIdentity> focusQuarantine;  // focusQuarantineLock

  // Any thread; it has its own lock.
  NativeProtectionActivity protectionActivity;

  // Stops the session once, as a human-control or ownership failure does: it is cancelled and
  // leaves the table, and the host gets "stopped". Any thread; takes sessionsLock and the
  // session's lock, so the caller holds neither.
  virtual void stopSession(const std::shared_ptr<Session>& session) = 0;
  // Stops the session's whole thread as the human's own stop does: its sessions get "stopped"
  // and the host "thread-stopped". Any thread; the caller holds no session lock.
  virtual void humanStopSession(const std::shared_ptr<Session>& session) = 0;
  // The bound window re-proved, and its accessibility window, as every operation proves them
  // before it touches the target (failures as the service's binding checks give them).
  virtual Window boundWindow(Session& session) = 0;
  virtual platform::AXElement boundAXWindow(const Session& session, const Window& window) = 0;
  // Writes one event line ({"event": ...}) to the host. Any thread.
  virtual void emitEvent(const common::Json& line) = 0;

 protected:
  ~SharedState() = default;
};

}  // namespace drevon
