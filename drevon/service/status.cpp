#include "drevon/service/status.h"

#include <array>
#include <string>

#include "common/json.h"
#include "drevon/input/window_location_api.h"
#include "drevon/service/service.h"
#include "platform/permissions.h"

namespace drevon {
namespace {

common::Json statusOf(bool trusted, bool screen, bool inputOffered) {
  common::Json backgroundActions = common::Json::array();
  if (trusted) {
    for (const char* action : {"click", "setValue", "performAction"}) {
      backgroundActions.push_back(action);
    }
    if (inputOffered) {
      for (const char* action : {"drag", "type", "paste", "pressKey", "scroll", "selectText"}) {
        backgroundActions.push_back(action);
      }
    }
  }

  return common::Json{
      {"available", true},
      {"capabilities",
       {{"backgroundActions", backgroundActions},
        {"observation", trusted},
        {"passiveHistory", true},
        {"screenshots", trusted && screen},
        {"virtualCursor", true}}},
      {"message",
       "No permission prompts. AX actions require app support; coordinate/key input is "
       "experimental and disabled by default. Effects must be verified by observing again."},
      {"permissions",
       {{"accessibility", trusted ? "granted" : "denied"},
        {"screenRecording", screen ? "granted" : "denied"}}},
      {"platform", "darwin"}};
}

}  // namespace

std::string_view statusText(const Service& service) {
  const bool trusted = platform::accessibilityTrusted();
  const bool screen = platform::screenCaptureAccessPreflight();
  const bool inputOffered =
      trusted && service.experimentalInput && WindowLocationAPI::setterAvailable();
  // Only the permissions and whether input is offered vary, so every report there can be is
  // written once per process. Never destroyed: a reply may still be written while the process
  // exits.
  static const auto* const reports = [] {
    auto* all = new std::array<std::string, 8>;
    for (std::size_t i = 0; i < all->size(); ++i) {
      (*all)[i] = *common::writeJson(statusOf(i & 1, i & 2, i & 4), common::kDrevonStyle);
    }
    return all;
  }();
  const std::size_t index =
      std::size_t{trusted} | std::size_t{screen} << 1 | std::size_t{inputOffered} << 2;
  return (*reports)[index];
}

}  // namespace drevon
