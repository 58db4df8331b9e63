// The window capture helper: one mode per process, chosen by the command line; events as JSON
// lines on standard output.

#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/memory_reserve.h"
#include "common/stoppable_write.h"
#include "platform/platform.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/pictav_failure.h"
#include "tamsel/capture/process_frame.h"
#include "tamsel/capture/timestamp.h"

int main(int argc, char** argv) {
  common::prepareAllocatorForLimits();
  // First of all, so that every thread the program starts inherits the mask it sets.
  common::StoppableWrite::prepareProcess();
  // A write past the file-size limit then fails with EFBIG, as on a full disk, instead of ending
  // the process with the file half written.
  std::signal(SIGXFSZ, SIG_IGN);
  // Never destroyed: components of every thread may write through it until the process ends.
  static tamsel::NDJSONEmitter* const emitter = new tamsel::NDJSONEmitter();
  try {
    platform::initialize();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "tamsel: %s\n", error.what());
    emitter->emitError(tamsel::PictavFailure("helper_failed", error.what()),
                       tamsel::pictavTimestamp());
    return tamsel::kExitFailed;
  }
  return tamsel::runTamsel(std::vector<std::string>(argv + 1, argv + argc), *emitter);
}
