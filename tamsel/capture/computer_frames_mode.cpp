// Computer-frames mode: the frame tap streams the window to the host's socket until a failure
// ends the process (status 1) or the host goes away (status 0).

#include "platform/application.h"
#include "platform/run_loop.h"
#include "tamsel/capture/computer_frame_tap.h"
#include "tamsel/capture/modes.h"
#include "tamsel/capture/parent_process_monitor.h"

namespace tamsel {

void runComputerFrames(const ComputerFramesMode& mode, NDJSONEmitter& emitter) {
  platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
  // Both live as long as the process: this function never returns.
  const std::shared_ptr<ComputerFrameTap> tap =
      ComputerFrameTap::create(emitter, mode.windowID, mode.ownerPID, mode.socketPath);
  ParentProcessMonitor monitor(emitter);
  monitor.start();
  tap->start();
  for (;;) platform::RunLoop::main().run();
}

}  // namespace tamsel
