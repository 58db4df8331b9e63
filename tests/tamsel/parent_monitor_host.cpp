// A long-running process with nothing but Tamsel's parent-process monitor: it writes "ready"
// once the monitor has started and then serves the main run loop until the monitor ends it.
// After each check of the monitor it writes "tick", or "tick orphaned" when its parent is gone by
// then: its own timer keeps the monitor's interval and starts after it, so on the main run loop
// it fires after each check.

#include <unistd.h>

#include "platform/platform.h"
#include "platform/run_loop.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/parent_process_monitor.h"

namespace {

void writeLine(const char* line, std::size_t size) {
  if (::write(1, line, size) != static_cast<ssize_t>(size)) ::_exit(2);
}

}  // namespace

int main() {
  platform::initialize();
  static tamsel::NDJSONEmitter* const emitter = new tamsel::NDJSONEmitter();  // never destroyed
  tamsel::ParentProcessMonitor monitor(*emitter);
  monitor.start();
  const pid_t parent = ::getppid();
  platform::RunLoop::main().addTimer(0.5, 0.5, [parent] {
    if (::getppid() == parent) {
      writeLine("tick\n", 5);
    } else {
      writeLine("tick orphaned\n", 14);
    }
  });
  writeLine("ready\n", 6);
  for (;;) platform::RunLoop::main().run();
}
