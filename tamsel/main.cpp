// The window capture helper: one mode per process, chosen by the command line; events as JSON
// lines on standard output.

#include <string>
#include <vector>

#include "common/stoppable_write.h"
#include "platform/platform.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/process_frame.h"

int main(int argc, char** argv) {
  // First of all, so that every thread the program starts inherits the mask it sets.
  common::StoppableWrite::prepareProcess();
  platform::initialize();
  // Never destroyed: components of every thread may write through it until the process ends.
  static tamsel::NDJSONEmitter* const emitter = new tamsel::NDJSONEmitter();
  return tamsel::runTamsel(std::vector<std::string>(argv + 1, argv + argc), *emitter);
}
