#include "platform/permissions.h"

#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::Grant;
using sim::Json;
using sim::PromptPolicy;
using sim::World;
using sim::WorldState;

// A prompt for a permission that is not granted: the policy says what the user does.
void prompt(Grant& grant, PromptPolicy policy) {
  if (policy == PromptPolicy::grant) grant = Grant::granted;
  if (policy == PromptPolicy::deny) grant = Grant::denied;
}

// A request that shows its prompt whenever the permission is not granted.
bool requestAccess(const char* call, Grant sim::Permissions::*grant,
                   PromptPolicy sim::Permissions::*policy) {
  sim::requireMainThread(call);
  return World::shared().perform({call}, [&](WorldState& s, Json& args) {
    const bool prompted = s.permissions.*grant != Grant::granted;
    if (prompted) prompt(s.permissions.*grant, s.permissions.*policy);
    const bool granted = s.permissions.*grant == Grant::granted;
    args["prompted"] = prompted;
    args["granted"] = granted;
    return granted;
  });
}

}  // namespace

bool accessibilityTrusted() {
  return World::shared().perform(
      {"accessibilityTrusted", Json::object(), {}, {}, false},
      [](WorldState& s, Json&) { return s.permissions.accessibility == Grant::granted; });
}

bool accessibilityTrustedWithPrompt(bool showPrompt) {
  sim::requireMainThread("accessibilityTrustedWithPrompt");
  return World::shared().perform(
      {"accessibilityTrustedWithPrompt", Json{{"prompt", showPrompt}}},
      [&](WorldState& s, Json& args) {
        const bool prompted = showPrompt && s.permissions.accessibility != Grant::granted;
        if (prompted) prompt(s.permissions.accessibility, s.permissions.accessibilityPrompt);
        const bool trusted = s.permissions.accessibility == Grant::granted;
        args["prompted"] = prompted;
        args["trusted"] = trusted;
        return trusted;
      });
}

bool screenCaptureAccessPreflight() {
  return World::shared().perform(
      {"screenCaptureAccessPreflight", Json::object(), {}, {}, false},
      [](WorldState& s, Json&) { return s.permissions.screenRecording == Grant::granted; });
}

bool screenCaptureAccessRequest() {
  return requestAccess("screenCaptureAccessRequest", &sim::Permissions::screenRecording,
                       &sim::Permissions::screenRecordingPrompt);
}

bool listenEventAccessRequest() {
  return requestAccess("listenEventAccessRequest", &sim::Permissions::inputMonitoring,
                       &sim::Permissions::inputMonitoringPrompt);
}

bool listenEventAccessPreflight() {
  return World::shared().perform({"listenEventAccessPreflight"}, [](WorldState& s, Json& args) {
    const bool granted = s.permissions.inputMonitoring == Grant::granted;
    args["granted"] = granted;
    return granted;
  });
}

}  // namespace platform
