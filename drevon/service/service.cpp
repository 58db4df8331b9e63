#include "drevon/service/service.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "drevon/history/interaction_history.h"
#include "drevon/input/activation_scope.h"
#include "drevon/input/focus_protection.h"
#include "drevon/service/session_table.h"
#include "drevon/service/window_binding.h"
#include "platform/application.h"
#include "platform/queue.h"

namespace drevon {

Service::Service(Options options)
    : SharedState(options.experimentalInput),
      actionNames{{"press", "AXPress"},         {"confirm", "AXConfirm"},
                  {"increment", "AXIncrement"}, {"decrement", "AXDecrement"},
                  {"showMenu", "AXShowMenu"},   {"pick", "AXPick"},
                  {"cancel", "AXCancel"}},
      validMethods{"status",
                   "permissions.request",
                   "activity.capture",
                   "activity.observe",
                   "apps.list",
                   "session.open",
                   "session.observe",
                   "session.perform",
                   "session.close",
                   "stop",
                   "history.list",
                   "history.settings",
                   "history.configure",
                   "history.clear"},
      presentation([this](const common::Json& line) { output.emit(line); }),
      output(options.outputFd),
      terminate_(options.terminate ? std::move(options.terminate) : [] {
        platform::mainQueue().async([] { platform::Application::shared().terminate(); });
      }),
      work("com.kiv.drevon.operations") {
  output.setWriteFailureHandler([this] { shutdown(); });
}

std::shared_ptr<Service> Service::create(Options options) {
  return std::shared_ptr<Service>(new Service(std::move(options)));
}

bool Service::experimentalInputFromEnvironment() {
  const char* value = std::getenv("DREVON_EXPERIMENTAL_INPUT");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void Service::shutdown() {
  InteractionHistory::shutdownShared();
  std::vector<std::shared_ptr<Session>> listed;
  {
    std::lock_guard<std::mutex> lock(sessionsLock);
    shuttingDown = true;
    for (const auto& [id, session] : sessions) listed.push_back(session);
  }
  // Cancelled but kept: lookups keep answering "Session stopped" until the process ends.
  for (const auto& session : listed) session->cancel(false);
  work.async([this] {
    ActivationScope::awaitSafeShutdown();
    FocusProtection::awaitSafeShutdown();
    terminate_();
  });
}

bool Service::ownerWorkStopped(const std::string& owner, std::uint64_t epoch) {
  std::lock_guard<std::mutex> lock(sessionsLock);
  return shuttingDown || epochLocked(owner) != epoch;
}

void Service::onMainQueue(std::function<void(Service&)> block) {
  platform::mainQueue().async([service = weak_from_this(), block = std::move(block)] {
    if (const std::shared_ptr<Service> alive = service.lock()) block(*alive);
  });
}

void Service::stopSession(const std::shared_ptr<Session>& session) { stopped(*this, session); }

void Service::humanStopSession(const std::shared_ptr<Session>& session) {
  humanStopped(*this, session);
}

Window Service::boundWindow(Session& session) { return window(session); }

platform::AXElement Service::boundAXWindow(const Session& session, const Window& bound) {
  return axWindow(session, bound);
}

std::uint64_t Service::epochLocked(const std::string& owner) const {
  auto found = ownerEpochs.find(owner);
  return found == ownerEpochs.end() ? 0 : found->second;
}

}  // namespace drevon
