#include "drevon/service/session_open.h"

#include <unistd.h>

#include <memory>
#include <mutex>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/target.h"
#include "drevon/input/local_focus.h"
#include "drevon/service/admission.h"
#include "drevon/service/service.h"
#include "drevon/service/window_binding.h"

namespace drevon {
namespace {

constexpr std::size_t kMaxSessions = 100;

}  // namespace

common::Json openSession(Service& service, const common::Json& targetObject,
                         const std::string& owner, std::uint64_t epoch,
                         const std::function<bool()>& isCancelled) {
  const Target target(targetObject);
  if (target.pid == ::getpid()) {
    fail("target-unavailable", "Requested process identity is unavailable");
  }
  RunningApplicationBinding binding = admitRunningApplication(target, isCancelled);
  auto session =
      std::make_shared<Session>(owner, target, std::move(binding.app), std::move(binding.identity));
  axWindow(*session, window(*session));
  requireCleanLocalFocus(service, *session);
  {
    std::unique_lock<std::mutex> lock(service.sessionsLock);
    if (service.shuttingDown || service.epochLocked(owner) != epoch) {
      lock.unlock();
      session->cancel(false);
      fail("cancelled", "Session opening was stopped");
    }
    if (service.sessions.size() >= kMaxSessions) {
      fail("unsupported", "Close an existing session before opening another");
    }
    service.sessions[session->id()] = session;
  }
  service.onMainQueue([session](Service& alive) { alive.presentation.show(session); });
  return common::Json{{"sessionId", session->id()}, {"threadId", owner}, {"target", target.json()}};
}

}  // namespace drevon
