// Microphone access from the world's "permissions.microphone"; the prompt is answered as
// "audio.microphonePrompt" says, after "audio.microphonePromptDelay" of platform time.

#include "platform/capture_device.h"

#include <optional>

#include "platform/clock.h"
#include "platform/queue.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

CaptureAuthorizationStatus statusOf(sim::Authorization a) {
  switch (a) {
    case sim::Authorization::notDetermined:
      return CaptureAuthorizationStatus::notDetermined;
    case sim::Authorization::restricted:
      return CaptureAuthorizationStatus::restricted;
    case sim::Authorization::denied:
      return CaptureAuthorizationStatus::denied;
    case sim::Authorization::authorized:
      break;
  }
  return CaptureAuthorizationStatus::authorized;
}

}  // namespace

CaptureAuthorizationStatus microphoneAuthorizationStatus() {
  return sim::World::shared().perform(
      {"AVCaptureDevice.authorizationStatus"}, [](sim::WorldState& s, sim::Json& args) {
        args["status"] = authorizationName(s.permissions.microphone);
        return statusOf(s.permissions.microphone);
      });
}

void requestMicrophoneAccess(std::function<void(bool granted)> handler) {
  globalQueue(QualityOfService::userInitiated).async([handler = std::move(handler)] {
    struct Answer {
      bool prompted = false;
      std::optional<bool> granted;
      std::uint64_t answeredAt = 0;  // on uptimeNanoseconds()
    };
    const Answer answer = sim::World::shared().perform(
        {"AVCaptureDevice.requestAccess"}, [](sim::WorldState& s, sim::Json& args) {
          Answer a;
          a.prompted = s.permissions.microphone == sim::Authorization::notDetermined;
          if (!a.prompted) {
            a.granted = s.permissions.microphone == sim::Authorization::authorized;
          } else if (s.audio.microphonePrompt != sim::MicrophonePrompt::ignore) {
            a.granted = s.audio.microphonePrompt == sim::MicrophonePrompt::grant;
            a.answeredAt = uptimeDeadlineAfter(s.audio.microphonePromptDelay);
          }
          args["prompted"] = a.prompted;
          args["answer"] = a.granted ? sim::Json(*a.granted) : sim::Json(nullptr);
          return a;
        });
    if (!answer.granted) return;  // the prompt stays up unanswered
    if (answer.prompted) {
      sim::sleepUntil(answer.answeredAt);
      sim::World::shared().perform(
          {"AVCaptureDevice.requestAccess.answer", sim::Json::object(), std::nullopt, std::nullopt,
           false},
          [&](sim::WorldState& s, sim::Json&) {
            if (s.permissions.microphone == sim::Authorization::notDetermined) {
              s.permissions.microphone =
                  *answer.granted ? sim::Authorization::authorized : sim::Authorization::denied;
            }
          });
    }
    handler(*answer.granted);
  });
}

}  // namespace platform
