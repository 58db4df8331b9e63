#include "drevon/service/session_table.h"

#include <mutex>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/history/interaction_history.h"
#include "drevon/service/service.h"
#include "platform/clock.h"

namespace drevon {
namespace {

constexpr double kMaxIdleSeconds = 1800;

void hideOverlay(Service& service, const std::shared_ptr<Session>& session) {
  service.onMainQueue([session](Service& alive) { alive.presentation.hide(session); });
}

void emitStopped(Service& service, const std::string& sessionId) {
  service.output.emit({{"event", {{"type", "stopped"}, {"sessionId", sessionId}}}});
}

}  // namespace

std::shared_ptr<Session> ownedSession(Service& service, const std::string& id,
                                      const std::string& owner) {
  std::lock_guard<std::mutex> lock(service.sessionsLock);
  auto found = service.sessions.find(id);
  if (found == service.sessions.end() || found->second->owner() != owner) return nullptr;
  return found->second;
}

std::shared_ptr<Session> getSession(Service& service, const common::Json& request,
                                    const std::string& owner) {
  const std::string id = string(request, "sessionId");
  std::shared_ptr<Session> session = ownedSession(service, id, owner);
  if (!session) fail("unauthorized-session", "Unknown session for this thread");
  const double now = platform::wallClockNow();
  // Only the lookup that expires the session says so; later ones find it stopped.
  if (now - session->lastUsed > kMaxIdleSeconds && session->cancel(false)) {
    fail("target-unavailable", "Session expired");
  }
  session->lastUsed = now;
  if (session->isCancelled()) fail("cancelled", "Session stopped");
  return session;
}

void removeSession(Service& service, const std::shared_ptr<Session>& session) {
  {
    std::lock_guard<std::mutex> lock(service.sessionsLock);
    service.sessions.erase(session->id());
  }
  hideOverlay(service, session);
}

void stopped(Service& service, const std::shared_ptr<Session>& session) {
  if (!session->cancel(false)) return;
  removeSession(service, session);
  emitStopped(service, session->id());
}

std::vector<std::shared_ptr<Session>> stopThread(Service& service, const std::string& threadId,
                                                 bool fromHuman) {
  if (threadId == "desktop:recorder") {
    if (InteractionHistory* history = InteractionHistory::ifMade()) history->stop();
  }
  std::vector<std::shared_ptr<Session>> stoppedSessions;
  {
    std::lock_guard<std::mutex> lock(service.sessionsLock);
    auto epoch = service.ownerEpochs.find(threadId);
    if (epoch != service.ownerEpochs.end()) ++epoch->second;
    for (auto it = service.sessions.begin(); it != service.sessions.end();) {
      if (it->second->owner() != threadId) {
        ++it;
        continue;
      }
      it->second->cancel(fromHuman);
      stoppedSessions.push_back(it->second);
      it = service.sessions.erase(it);
    }
  }
  for (const auto& session : stoppedSessions) {
    hideOverlay(service, session);
    emitStopped(service, session->id());
  }
  return stoppedSessions;
}

void humanStopped(Service& service, const std::shared_ptr<Session>& session) {
  session->cancel(true);
  stopThread(service, session->owner(), true);
  service.output.emit({{"event", {{"type", "thread-stopped"}, {"threadId", session->owner()}}}});
}

}  // namespace drevon
