// A long-running process with nothing but Tamsel's parent-process monitor: it writes "ready"
// once the monitor has started and then serves the main run loop until the monitor ends it.

#include <unistd.h>

#include "platform/platform.h"
#include "platform/run_loop.h"
#include "tamsel/capture/parent_process_monitor.h"

int main() {
  platform::initialize();
  tamsel::ParentProcessMonitor monitor;
  monitor.start();
  const char ready[] = "ready\n";
  if (::write(1, ready, sizeof ready - 1) < 0) return 2;
  for (;;) platform::RunLoop::main().run();
}
