// The activation shield mode: shields over the windows the host drives, until a "quit" or the
// host goes away.

#include "platform/application.h"
#include "tamsel/capture/modes.h"
#include "tamsel/capture/parent_process_monitor.h"
#include "tamsel/overlays/activation_shield_controller.h"
#include "tamsel/overlays/shield_command_listener.h"

namespace tamsel {

void runShield(const ShieldMode&, NDJSONEmitter& emitter) {
  platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
  // The components live as long as the process: this function never returns.
  ActivationShieldController controller(emitter);
  controller.start();
  ShieldCommandListener listener(emitter, controller);
  ParentProcessMonitor parentMonitor(emitter);
  parentMonitor.start();
  listener.start();
  // The application's loop, not the plain run loop: the shields are panels.
  platform::Application::shared().run();
}

}  // namespace tamsel
