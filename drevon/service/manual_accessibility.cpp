#include "drevon/service/manual_accessibility.h"

#include "drevon/core/failure.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/session.h"
#include "drevon/service/ax_readers.h"
#include "drevon/service/window_binding.h"

namespace drevon {

namespace {

constexpr double kApplicationTimeoutSeconds = 0.15;

void requireBoundProcess(const Session& session) {
  if (ProcessIdentity(session.target().pid, session.identity()) != session.identity()) {
    fail("target-unavailable", "Process identity expired before accessibility preparation");
  }
}

}  // namespace

void prepareManualAccessibility(Session& session, const Window& bound) {
  if (session.manualAccessibilityPrepared) return;
  platform::AXElement application = platform::AXElement::application(session.target().pid);
  application.setMessagingTimeout(kApplicationTimeoutSeconds);
  const std::optional<platform::AXValue> value =
      attr(application, platform::kAXManualAccessibilityAttribute);
  const bool* enabled = value ? std::get_if<bool>(&value->value) : nullptr;
  if (!enabled) return;
  if (*enabled) {
    session.manualAccessibilityPrepared = true;
    return;
  }
  bool settable = false;
  if (platform::isAttributeSettable(application, platform::kAXManualAccessibilityAttribute,
                                    settable) != platform::kAXErrorSuccess ||
      !settable) {
    return;
  }
  session.check();
  selfCheckWindow(session, bound);
  // Outside the session's lock: a stop waits for that lock while every request's acceptance
  // waits for the stop, so a slow application would hold up all intake. The identity read on
  // both sides of the write ties it to the process the session was bound to.
  requireBoundProcess(session);
  session.check();
  platform::setAttributeValue(application, platform::kAXManualAccessibilityAttribute,
                              platform::AXValue{true});
  requireBoundProcess(session);
  session.manualAccessibilityPrepared = true;
  session.check();
  selfCheckWindow(session, bound);
}

}  // namespace drevon
