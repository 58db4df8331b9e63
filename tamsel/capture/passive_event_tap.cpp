#include "tamsel/capture/passive_event_tap.h"

#include "platform/run_loop.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

PictavResult<PassiveEventTap> installPassiveEventTap(platform::EventMask mask,
                                                     platform::EventTapCallback callback,
                                                     void* userInfo,
                                                     const char* createFailureMessage,
                                                     const char* attachFailureMessage) {
  const std::optional<platform::EventTap> tap = platform::createEventTap(
      platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
      platform::EventTapOptions::listenOnly, mask, callback, userInfo);
  if (!tap) return PictavFailure("event_tap_unavailable", createFailureMessage);
  const std::optional<platform::EventTapSource> source = platform::createEventTapSource(*tap, 0);
  if (!source) {
    platform::invalidateEventTap(*tap);
    return PictavFailure("event_tap_unavailable", attachFailureMessage);
  }
  platform::addEventTapSource(platform::RunLoop::main(), *source,
                              platform::RunLoopMode::commonModes);
  platform::enableEventTap(*tap, true);
  return PassiveEventTap{*tap, *source};
}

void InstallFailureReporter::report(const PictavFailure& failure) {
  if (lastInstallErrorCode_ == failure.code) return;
  lastInstallErrorCode_ = failure.code;
  emitter_.emitError(failure, pictavTimestamp());
}

}  // namespace tamsel
