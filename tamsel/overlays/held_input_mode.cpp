// The held-input release: one event, then the process ends with status 0 whatever it says.

#include "tamsel/capture/modes.h"
#include "tamsel/overlays/held_input_release.h"

namespace tamsel {

void runReleaseHeldInput(const ReleaseHeldInputMode&, NDJSONEmitter& emitter) {
  emitter.emit(releaseHeldInputEvents());
}

}  // namespace tamsel
