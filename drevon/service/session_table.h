#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/json.h"

// Lookups in the service's session table and the ways a listed session ends with events:
// "stopped" for a session, "thread-stopped" after a human stop of a whole thread.
//
// Thread-safety: any thread. Each takes sessionsLock and then a session's lock, and emits only
// after both are released.

namespace drevon {

class Service;
class Session;

// The listed session with that id when the owner holds it, else nothing. Takes sessionsLock.
std::shared_ptr<Session> ownedSession(Service& service, const std::string& id,
                                      const std::string& owner);

// The caller's open session named by the request's "sessionId". Fails "unauthorized-session"
// "Unknown session for this thread" for an unknown or foreign one, "target-unavailable" "Session
// expired" after more than 1800 s unused (cancelling it; it stays listed), "cancelled" "Session
// stopped" for a cancelled one.
std::shared_ptr<Session> getSession(Service& service, const common::Json& request,
                                    const std::string& owner);

// Takes the session out of the table and hides the overlay when it shows the session; every
// way a session leaves the table goes through here or does the same.
void removeSession(Service& service, const std::shared_ptr<Session>& session);

// Stops one session once: only the call that cancels it removes it, hides its overlay and
// writes "stopped".
void stopped(Service& service, const std::shared_ptr<Session>& session);

// Stops a host thread: raises its owner epoch (when it has one), cancels and removes all its
// sessions and writes "stopped" for each; the history stops too for "desktop:recorder".
// Returns the stopped sessions.
std::vector<std::shared_ptr<Session>> stopThread(Service& service, const std::string& threadId,
                                                 bool fromHuman);

// The human stop of a session and its whole thread, ending with "thread-stopped".
void humanStopped(Service& service, const std::shared_ptr<Session>& session);

}  // namespace drevon
