#include "platform/permissions.h"

#include "platform/sim/main_thread_check.h"
#include "platform/sim/world.h"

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
  sim::requireMainThread("screenCaptureAccessRequest");
  return World::shared().perform({"screenCaptureAccessRequest"}, [](WorldState& s, Json& args) {
    const bool prompted = s.permissions.screenRecording != Grant::granted;
    if (prompted) prompt(s.permissions.screenRecording, s.permissions.screenRecordingPrompt);
    const bool granted = s.permissions.screenRecording == Grant::granted;
    args["prompted"] = prompted;
    args["granted"] = granted;
    return granted;
  });
}

bool listenEventAccessPreflight() {
  return World::shared().perform({"listenEventAccessPreflight"}, [](WorldState& s, Json& args) {
    const bool granted = s.permissions.inputMonitoring == Grant::granted;
    args["granted"] = granted;
    return granted;
  });
}

}  // namespace platform
