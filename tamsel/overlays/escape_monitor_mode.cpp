// The Escape monitor mode: the kill switch and its commands, until the host goes away.

#include "platform/application.h"
#include "platform/run_loop.h"
#include "tamsel/capture/modes.h"
#include "tamsel/capture/parent_process_monitor.h"
#include "tamsel/capture/timestamp.h"
#include "tamsel/overlays/escape_command_listener.h"
#include "tamsel/overlays/escape_kill_switch_monitor.h"

namespace tamsel {

void runEscapeMonitor(const EscapeMonitorMode&, NDJSONEmitter& emitter) {
  platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
  // The components live as long as the process: this function never returns.
  ParentProcessMonitor parentMonitor(emitter);
  parentMonitor.start();
  EscapeKillSwitchMonitor monitor(emitter, [&emitter] { emitter.emitEscape(pictavTimestamp()); });
  monitor.start();
  EscapeCommandListener listener(emitter, [&monitor](bool armed) { monitor.setArmed(armed); });
  listener.start();
  for (;;) platform::RunLoop::main().run();
}

}  // namespace tamsel
