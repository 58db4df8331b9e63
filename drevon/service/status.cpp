#include "drevon/service/status.h"

#include "drevon/input/window_location_api.h"
#include "drevon/service/service.h"
#include "platform/permissions.h"

namespace drevon {

common::Json status(const Service& service) {
  const bool trusted = platform::accessibilityTrusted();
  const bool screen = platform::screenCaptureAccessPreflight();

  common::Json backgroundActions = common::Json::array();
  if (trusted) {
    for (const char* action : {"click", "setValue", "performAction"}) {
      backgroundActions.push_back(action);
    }
    if (service.experimentalInput && WindowLocationAPI::setterAvailable()) {
      for (const char* action : {"drag", "type", "paste", "pressKey", "scroll", "selectText"}) {
        backgroundActions.push_back(action);
      }
    }
  }

  return common::Json{
      {"platform", "darwin"},
      {"available", true},
      {"permissions",
       {{"accessibility", trusted ? "granted" : "denied"},
        {"screenRecording", screen ? "granted" : "denied"}}},
      {"capabilities",
       {{"observation", trusted},
        {"screenshots", trusted && screen},
        {"backgroundActions", backgroundActions},
        {"virtualCursor", true},
        {"passiveHistory", true}}},
      {"message",
       "No permission prompts. AX actions require app support; coordinate/key input is "
       "experimental and disabled by default. Effects must be verified by observing again."}};
}

}  // namespace drevon
