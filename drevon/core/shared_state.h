#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>

#include "drevon/core/process_identity.h"

// The part of the service's process-wide state that the input side uses too: the options fixed
// at start and the focus quarantine. The service is built on it, so the input side never needs
// the request side's state.
//
// Thread-safety: the fields say which lock guards them. focusQuarantineLock is taken alone:
// nothing else is locked while it is held, and it is never held across a platform call. Not
// copyable.

namespace drevon {

class SharedState {
 public:
  explicit SharedState(bool experimentalInput) : experimentalInput(experimentalInput) {}
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // Fixed at construction, read without a lock.
  const bool experimentalInput;

  std::mutex focusQuarantineLock;
  // Pids whose temporary local activation was not proved undone; written by the input side.
  std::map<pid_t, ProcessIdentity> focusQuarantine;  // focusQuarantineLock

 protected:
  ~SharedState() = default;
};

}  // namespace drevon
