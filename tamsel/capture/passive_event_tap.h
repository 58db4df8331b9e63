#pragma once

#include <optional>
#include <string>

#include "platform/event_tap.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/pictav_failure.h"

// Tamsel's passive event taps (the Option chord, the Escape monitor): listen-only session taps
// at the head, on the main run loop in the common modes, and the rule for reporting why one
// cannot be installed.
//
// Thread-safety: main thread only.

namespace tamsel {

struct PassiveEventTap {
  platform::EventTap tap;
  platform::EventTapSource source;
};

// Creates the tap for the mask, attaches its source to the main run loop and enables it.
// Fails "event_tap_unavailable" with createFailureMessage when the system makes no tap, or with
// attachFailureMessage when it makes no source (the new tap is then ended).
PictavResult<PassiveEventTap> installPassiveEventTap(platform::EventMask mask,
                                                     platform::EventTapCallback callback,
                                                     void* userInfo,
                                                     const char* createFailureMessage,
                                                     const char* attachFailureMessage);

// Writes an installation failure as an "error" event unless its code is the one written last
// since the memory was cleared: a failure that repeats at every retry is written once.
class InstallFailureReporter {
 public:
  explicit InstallFailureReporter(NDJSONEmitter& emitter) : emitter_(emitter) {}

  void report(const PictavFailure& failure);
  // After a successful installation (or a new start): the next failure is written.
  void clear() { lastInstallErrorCode_.reset(); }

 private:
  NDJSONEmitter& emitter_;
  std::optional<std::string> lastInstallErrorCode_;
};

}  // namespace tamsel
