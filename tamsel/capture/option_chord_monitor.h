#pragma once

#include <functional>

#include "tamsel/capture/ndjson_emitter.h"

// Watch mode's capture gesture: both Option keys held at once, seen through a listen-only
// session event tap. Calls onChord once each time both become held, again only after the chord
// was broken. Owns the tap's installation: "ready" on the first one, each distinct reason it
// cannot be installed reported once, a retry every 5 s, re-enabling a tap the system disabled.
//
// Thread-safety: main thread only. Lives until the process ends.

namespace tamsel {

class OptionChordMonitor {
 public:
  OptionChordMonitor(NDJSONEmitter& emitter, std::function<void()> onChord);
  OptionChordMonitor(const OptionChordMonitor&) = delete;
  OptionChordMonitor& operator=(const OptionChordMonitor&) = delete;

  // Installs the tap, or starts retrying. Called once.
  void start();

 private:
  NDJSONEmitter& emitter_;
  std::function<void()> onChord_;
};

}  // namespace tamsel
