// Audio-level mode: meters the chosen sources until SIGTERM (status 0) or until the host goes
// away.

#include <signal.h>

#include "platform/run_loop.h"
#include "platform/signal_source.h"
#include "tamsel/capture/modes.h"
#include "tamsel/capture/parent_process_monitor.h"
#include "tamsel/capture/process_frame.h"
#include "tamsel/overlays/audio_level_meter.h"

namespace tamsel {

void runAudioLevel(const AudioLevelMode& mode, NDJSONEmitter& emitter) {
  // Both live as long as the process: this function never returns.
  const std::shared_ptr<AudioLevelMeter> meter =
      AudioLevelMeter::create(emitter, mode.sources, mode.inputDeviceUID);
  ParentProcessMonitor monitor(emitter);
  monitor.start();
  // SIGTERM stays blocked rather than ignored (an ignored signal never reaches its source); the
  // source on the main queue replaces its default action.
  static platform::SignalSource* const termination =
      new platform::SignalSource(SIGTERM, platform::mainQueue(), [meter, &emitter] {
        meter->stop();
        emitter.end(kExitSuccess);
      });
  termination->resume();
  meter->start();
  for (;;) platform::RunLoop::main().run();
}

}  // namespace tamsel
