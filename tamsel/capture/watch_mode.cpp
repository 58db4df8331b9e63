// Watch mode: captures on the host's commands and, without --external-trigger, on the Option
// chord, until the host goes away.

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "platform/application.h"
#include "platform/run_loop.h"
#include "tamsel/capture/capture_coordinator.h"
#include "tamsel/capture/external_trigger_listener.h"
#include "tamsel/capture/modes.h"
#include "tamsel/capture/option_chord_monitor.h"
#include "tamsel/capture/parent_process_monitor.h"
#include "tamsel/capture/private_files.h"

namespace tamsel {

void runWatch(const WatchMode& mode, NDJSONEmitter& emitter) {
  // Files and directories made from here on are this user's alone.
  ::umask(077);
  preparePrivateOutputDirectory(mode.outputDirectory);
  platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);

  // The components live as long as the process: this function never returns.
  const std::shared_ptr<PictavCaptureCoordinator> coordinator = PictavCaptureCoordinator::create(
      emitter, mode.outputDirectory, mode.excludedBundleIdentifier);
  ParentProcessMonitor parentMonitor(emitter);
  parentMonitor.start();
  ExternalTriggerListener listener(
      emitter, mode.externalTrigger, [coordinator] { coordinator->handleGesture(); },
      [coordinator](const std::string& requestId) { coordinator->handleListWindows(requestId); },
      [coordinator](const std::string& requestId, std::uint32_t windowID) {
        coordinator->handleCaptureWindow(windowID, requestId);
      });
  listener.start();
  std::optional<OptionChordMonitor> chordMonitor;
  if (!mode.externalTrigger) {
    chordMonitor.emplace(emitter, [coordinator] { coordinator->handleGesture(); });
    chordMonitor->start();
  }
  for (;;) platform::RunLoop::main().run();
}

}  // namespace tamsel
