// A test driver of the Option-key chord monitor, for the end-to-end suite: it runs the monitor
// on the main run loop with the program's event writer, as watch mode does, and writes
// {"type":"chord","mainThread":B} for each chord. The monitor starts when the line "start"
// arrives, so a test can install its hooks first; the line "ping" is answered {"type":"pong"}
// from a block on the main queue.

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "common/json.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/run_loop.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/option_chord_monitor.h"

int main() {
  platform::initialize();
  auto* emitter = new tamsel::NDJSONEmitter();
  auto* monitor = new tamsel::OptionChordMonitor(*emitter, [emitter] {
    emitter->emit(common::Json{{"type", "chord"}, {"mainThread", platform::isMainThread()}});
  });
  std::thread([monitor, emitter] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "start") platform::mainQueue().async([monitor] { monitor->start(); });
      if (line == "ping") {
        platform::mainQueue().async([emitter] { emitter->emit(common::Json{{"type", "pong"}}); });
      }
    }
    platform::mainQueue().async([] { std::_Exit(0); });
  }).detach();
  platform::RunLoop::main().run();
}
