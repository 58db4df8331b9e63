#include "tamsel/capture/option_chord_monitor.h"

#include <utility>

namespace tamsel {

OptionChordMonitor::OptionChordMonitor(NDJSONEmitter& emitter, std::function<void()> onChord)
    : emitter_(emitter), onChord_(std::move(onChord)) {}

// The tap itself comes with the chord work.
void OptionChordMonitor::start() {
  static_cast<void>(emitter_);
  static_cast<void>(onChord_);
}

}  // namespace tamsel
