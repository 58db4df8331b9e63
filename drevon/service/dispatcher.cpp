#include "drevon/service/dispatcher.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/history/interaction_history.h"
#include "drevon/history/passive_capture.h"
#include "drevon/service/apps_list.h"
#include "drevon/service/observe.h"
#include "drevon/service/perform.h"
#include "drevon/service/service.h"
#include "drevon/service/session_open.h"
#include "drevon/service/session_table.h"
#include "drevon/service/status.h"
#include "platform/permissions.h"
#include "platform/queue.h"

namespace drevon {
namespace {

struct Call {
  Service& service;
  const common::Json& request;
  const std::string& owner;
  std::uint64_t epoch;
};

[[noreturn]] void unknownSession() {
  fail("unauthorized-session", "Unknown session for this thread");
}

MethodResult statusMethod(const Call& call) {
  keys(call.request, {"method"}, {"method"});
  return MethodResult::written(statusText(call.service));
}

MethodResult permissionsRequest(const Call& call) {
  keys(call.request, {"method", "permission"}, {"method", "permission"});
  const std::string permission = string(call.request, "permission");
  if (permission == "accessibility") {
    platform::mainQueue().sync([] { platform::accessibilityTrustedWithPrompt(true); });
  } else if (permission == "screenRecording") {
    platform::mainQueue().sync([] { platform::screenCaptureAccessRequest(); });
  } else {
    fail("invalid-request", "Unknown permission");
  }
  return MethodResult::written(statusText(call.service));
}

MethodResult appsListMethod(const Call& call) {
  keys(call.request, {"method"}, {"method"});
  return appsList();
}

MethodResult sessionOpen(const Call& call) {
  keys(call.request, {"method", "target"}, {"method", "target"});
  const common::Json& target = dictionary(call.request, "target");
  return openSession(call.service, target, call.owner, call.epoch,
                     cancellationPredicate(call.service, call.owner, call.epoch));
}

MethodResult sessionObserve(const Call& call) {
  keys(call.request, {"method", "sessionId", "screenshot", "maxElements"}, {"method", "sessionId"});
  if (call.request.contains("screenshot")) boolean(call.request, "screenshot");
  std::shared_ptr<Session> session = getSession(call.service, call.request, call.owner);
  return observe(call.service, session, call.request);
}

MethodResult sessionPerform(const Call& call) {
  keys(call.request, {"method", "sessionId", "action"}, {"method", "sessionId", "action"});
  std::shared_ptr<Session> session = getSession(call.service, call.request, call.owner);
  const common::Json& action = dictionary(call.request, "action");
  return perform(call.service, session, action);
}

MethodResult sessionClose(const Call& call) {
  keys(call.request, {"method", "sessionId"}, {"method", "sessionId"});
  const std::string id = string(call.request, "sessionId");
  std::shared_ptr<Session> session = ownedSession(call.service, id, call.owner);
  if (!session) unknownSession();
  session->cancel(false);
  removeSession(call.service, session);
  return common::Json{{"closed", true}};
}

MethodResult stopMethod(const Call& call) {
  keys(call.request, {"method", "sessionId"}, {"method"});
  common::Json ids = common::Json::array();
  if (call.request.contains("sessionId")) {
    const std::string id = string(call.request, "sessionId");
    std::shared_ptr<Session> session = ownedSession(call.service, id, call.owner);
    if (!session) unknownSession();
    // A session a broken binding already cancelled goes without a "stopped" event, but it
    // leaves the table, and the overlay, all the same.
    stopped(call.service, session);
    removeSession(call.service, session);
    ids.push_back(id);
  } else {
    for (const auto& session : stopThread(call.service, call.owner, false)) {
      ids.push_back(session->id());
    }
  }
  return common::Json{{"stoppedSessionIds", std::move(ids)}};
}

MethodResult activityCapture(const Call& call) {
  keys(call.request, {"method", "settings"}, {"method", "settings"});
  const common::Json& settings = dictionary(call.request, "settings");
  std::optional<common::Json> capture =
      capturePassiveActivity(settings, cancellationPredicate(call.service, call.owner, call.epoch));
  return capture ? std::move(*capture) : common::Json(nullptr);
}

MethodResult activityObserve(const Call& call) {
  keys(call.request, {"method", "epoch", "settings"}, {"method", "epoch", "settings"});
  if (call.owner != "desktop:recorder") {
    fail("unauthorized-session", "Interaction observation belongs to the host recorder");
  }
  {
    std::lock_guard<std::mutex> lock(call.service.sessionsLock);
    if (call.service.shuttingDown) fail("cancelled", "Helper is shutting down");
  }
  const std::string epoch = string(call.request, "epoch");
  const common::Json& settings = dictionary(call.request, "settings");
  try {
    return InteractionHistory::shared().configure(epoch, settings);
  } catch (const HistoryInvalid&) {
    fail("invalid-request", "Invalid interaction observation policy");
  }
}

MethodResult historyMethod(const Call& /*call*/) {
  fail("unsupported", "History belongs to the authenticated Electron manager");
}

using Method = MethodResult (*)(const Call&);

const std::map<std::string_view, Method>& methods() {
  // Never destroyed: the reader thread may still dispatch while the process exits.
  static const auto* const table = new std::map<std::string_view, Method>{
      {"status", statusMethod},
      {"permissions.request", permissionsRequest},
      {"apps.list", appsListMethod},
      {"session.open", sessionOpen},
      {"session.observe", sessionObserve},
      {"session.perform", sessionPerform},
      {"session.close", sessionClose},
      {"stop", stopMethod},
      {"activity.capture", activityCapture},
      {"activity.observe", activityObserve},
      {"history.list", historyMethod},
      {"history.settings", historyMethod},
      {"history.configure", historyMethod},
      {"history.clear", historyMethod},
  };
  return *table;
}

}  // namespace

MethodResult handle(Service& service, const common::Json& request, const std::string& owner,
                    std::uint64_t epoch) {
  const std::string method = string(request, "method");
  auto found = methods().find(method);
  if (found == methods().end()) fail("invalid-request", "Unknown method");
  return found->second(Call{service, request, owner, epoch});
}

std::function<bool()> cancellationPredicate(Service& service, std::string owner,
                                            std::uint64_t epoch) {
  return [&service, owner = std::move(owner), epoch] {
    return service.ownerWorkStopped(owner, epoch);
  };
}

}  // namespace drevon
